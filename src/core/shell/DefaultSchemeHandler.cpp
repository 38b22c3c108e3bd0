/*
 * Registers this program's desktop entry as the user's handler for the scheme by running xdg-mime
 * and reading what it prints. A pool task first moves a choice made under the entry's earlier
 * name, then makes the ordinary decision. That order matters: ensure() would take the earlier name
 * for somebody else's handler and leave it alone for good. Each step has its own marker file,
 * whose mere existence stops later runs from repeating it.
 */
#include "DefaultSchemeHandler.h"

#include "platform/BuildSettings.h"
#include "platform/LineOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {
// Applies to each tool run, not to the whole job. One background task can start three runs, one
// for the carry-over and two in ensure(), so it may last about 30 seconds plus the short waits
// after a kill.
constexpr int toolTimeLimitMs = 10000;

struct ToolAnswer
{
    bool ok = false;
    QString output;
};

// `ok` needs a normal exit with code 0. A crash, a time-out or a program that never started all
// give ok = false, and callers look at it before trusting the output.
ToolAnswer runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Warnings on standard error stay out of the output, which is compared with a file name as an
    // exact text.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // With the null device as input, the tool cannot sit waiting for something to be typed.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(toolTimeLimitMs)) {
        // The short second wait lets the killed child be collected before the QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    ToolAnswer answer;
    answer.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    answer.output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return answer;
}

// Only the file's existence counts, so it stays empty. If it cannot be written, the next run
// simply decides again.
void markDecided(const QString &markerPath)
{
    QDir().mkpath(QFileInfo(markerPath).absolutePath());
    QFile marker(markerPath);
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        LineOutput::printLine(u"scheme handler: cannot write "_s + markerPath);
}
}

QString DefaultSchemeHandler::desktopFileName()
{
    return BuildSettings::bundleId() + u".desktop"_s;
}
QString DefaultSchemeHandler::oldDesktopFileName()
{
    return u"torvane-downloader.desktop"_s;
}
QString DefaultSchemeHandler::scheme()
{
    return u"x-scheme-handler/torvanedwformac"_s;
}

// The early returns leave no marker, so a missing entry or tool is looked for again at the next
// run. From the query on, every outcome is marked, a failure included.
DefaultSchemeHandler::Outcome DefaultSchemeHandler::ensure(const QString &markerPath)
{
    if (QFileInfo::exists(markerPath))
        return Outcome::AlreadyTried;
    if (QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFileName()).isEmpty())
        return Outcome::NotInstalled;
    const QString xdgMime = QStandardPaths::findExecutable(u"xdg-mime"_s);
    if (xdgMime.isEmpty())
        return Outcome::NoTool;

    // The answer may come from the user's own choice or from the desktop's cache of installed
    // handlers; when it is this program (or nobody), the choice is made the user's own, so a
    // handler installed later does not take the links over.
    Outcome outcome = Outcome::Failed;
    // Empty output with a good exit counts as no handler. An answer of "other.desktop" ends as
    // OtherHandler without a second tool run, while this program's own name still leads to the run
    // that records it.
    const ToolAnswer current = runTool(xdgMime, {u"query"_s, u"default"_s, scheme()});
    if (!current.ok)
        outcome = Outcome::Failed;
    else if (!current.output.isEmpty() && current.output != desktopFileName())
        outcome = Outcome::OtherHandler;
    else if (runTool(xdgMime, {u"default"_s, desktopFileName(), scheme()}).ok)
        outcome = Outcome::Chosen;
    if (outcome == Outcome::Chosen)
        LineOutput::printLine(u"scheme handler: "_s + desktopFileName() + u" now opens "_s + scheme());
    else if (outcome == Outcome::Failed)
        LineOutput::printLine(u"scheme handler: xdg-mime failed; "_s + scheme() + u" left as it was"_s);
    markDecided(markerPath);
    return outcome;
}

// False covers both "nothing to move" and "the move failed".
bool DefaultSchemeHandler::carryOverOldName(const QString &markerPath)
{
    if (QFileInfo::exists(markerPath) || desktopFileName() == oldDesktopFileName())
        return false;
    if (QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFileName()).isEmpty())
        return false;
    const QString xdgMime = QStandardPaths::findExecutable(u"xdg-mime"_s);
    if (xdgMime.isEmpty())
        return false;
    // Only the user's own choice is read: the file xdg-mime writes that choice to.
    const QString list = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/mimeapps.list"_s;
    QFile file(list);
    bool chosen = false;
    if (file.open(QIODevice::ReadOnly)) {
        bool defaults = false;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            // The same key may stand in other sections, so only lines under [Default Applications]
            // count. For
            // "x-scheme-handler/torvanedwformac=torvane-downloader.desktop;other.desktop" the
            // first entry is the earlier name, so chosen becomes true. When the key is repeated,
            // the last line decides.
            if (line.startsWith(u'['))
                defaults = line == u"[Default Applications]";
            else if (defaults && line.startsWith(scheme() + u'='))
                chosen = line.mid(scheme().size() + 1).section(u';', 0, 0).trimmed() == oldDesktopFileName();
        }
    }
    bool carried = false;
    if (chosen) {
        carried = runTool(xdgMime, {u"default"_s, desktopFileName(), scheme()}).ok;
        if (carried)
            LineOutput::printLine(u"scheme handler: "_s + scheme() + u" moved from "_s + oldDesktopFileName()
                                  + u" to "_s + desktopFileName());
        else
            LineOutput::printLine(u"scheme handler: xdg-mime failed; "_s + scheme() + u" left as it was"_s);
    }
    // Also reached when the list is missing or names another handler, so the file is not searched
    // again at later runs.
    markDecided(markerPath);
    return carried;
}

void DefaultSchemeHandler::ensureInBackground()
{
    // Being set is enough, even to an empty value.
    if (qEnvironmentVariableIsSet("TORVANE_NO_DEFAULT_HANDLER"))
        return;
    const QString marker = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + u"/scheme-handler-decided"_s;
    const QString renamed = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + u"/scheme-handler-renamed"_s;
    // The paths are captured by value because this function returns before the task needs them.
    QThreadPool::globalInstance()->start([marker, renamed] {
        carryOverOldName(renamed);
        ensure(marker);
    });
}
