/*
 * Turns a directory kind into a path by asking Qt for the matching location and, for data and
 * cache, appending the bundle identifier.
 */
#include "SearchPaths.h"

#include "BuildSettings.h"

#include <QDir>
#include <QStandardPaths>

QString SearchPaths::path(Directory directory)
{
    // An empty base is handed back as empty: QDir would take it for the working directory and give
    // a relative path.
    switch (directory) {
    case Directory::Documents: {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return base.isEmpty() ? QString() : QDir(base).filePath(BuildSettings::bundleId());
    }
    case Directory::Caches: {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        return base.isEmpty() ? QString() : QDir(base).filePath(BuildSettings::bundleId());
    }
    case Directory::Downloads:
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    return {};
}
