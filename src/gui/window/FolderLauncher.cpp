/*
 * Asks xdg-mime for the default application for folders before handing the folder to
 * QDesktopServices. Doubt counts as yes: a missing tool, a timeout or a failed run returns true,
 * and only a successful run with blank output returns false.
 */
#include "FolderLauncher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

bool FolderLauncher::open(const QString &folder)
{
    if (!desktopHasFileManager())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool FolderLauncher::desktopHasFileManager()
{
    const QString tool = QStandardPaths::findExecutable(u"xdg-mime"_s);
    if (tool.isEmpty())
        return true;
    QProcess query;
    query.start(tool, {u"query"_s, u"default"_s, u"inode/directory"_s});
    // Also false when the tool could not be started. A hung one is killed and given another second
    // to end, so the caller waits about four seconds at most.
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return true;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}
