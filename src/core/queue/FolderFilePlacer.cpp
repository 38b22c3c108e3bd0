#include "FolderFilePlacer.h"

#include "download/FileMover.h"

#include <QDir>
#include <QFileInfo>

bool FolderFilePlacer::place(const QString &stagedPath, const QString &targetPath, QString *error)
{
    const QString folder = QFileInfo(targetPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("could not create the folder '") + folder + u'\'';
        return false;
    }
    if (QFileInfo(targetPath).isDir()) {
        *error = QStringLiteral("a folder is in the way at '") + targetPath + u'\'';
        return false;
    }
    return FileMover::move(stagedPath, targetPath, FileMover::Existing::Replace, error);
}
