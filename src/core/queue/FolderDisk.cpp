#include "FolderDisk.h"

#include "platform/LineOutput.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

std::optional<qint64> FolderDisk::freeBytes(const QString &folder)
{
    // The folder may not exist yet: its nearest existing parent lies on the same filesystem.
    QDir dir(folder);
    while (!dir.exists() && !dir.isRoot()) {
        if (!dir.cdUp())
            break;
    }
    const QStorageInfo storage(dir.absolutePath());
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return storage.bytesAvailable();
}

void FolderDisk::removeStagedFile(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QFile file(path);
    if (!file.remove())
        LineOutput::printLine(QStringLiteral("Error : could not remove '") + path + QStringLiteral("': ") + file.errorString());
}
