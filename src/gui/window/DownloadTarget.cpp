/*
 * Turns an item title and a file title into paths below the download folder. Titles are split at
 * slashes into cleaned components, and filePath builds on folderPath, so a file always lands in
 * its item's folder. Only strings are computed; the disk is not touched.
 */
#include "DownloadTarget.h"

#include "download/ZubDownloader.h"

#include <QDir>
#include <QStringList>

namespace {

QString withTrailingSlash(QString path)
{
    if (!path.endsWith(u'/'))
        path.append(u'/');
    return path;
}

// The first level below the download folder must not be the hidden partial folder.
void avoidPartialFolder(QStringList &parts)
{
    if (!parts.isEmpty() && parts.front() == ZubDownloader::partialFolderName())
        parts.front().prepend(u'_');
}

} // namespace

QString DownloadTarget::normalizedFolder(const QString &downloadFolder, const QString &fallbackFolder)
{
    if (!downloadFolder.isEmpty() && QDir::isAbsolutePath(downloadFolder) && !downloadFolder.contains(QChar(0)))
        return withTrailingSlash(downloadFolder);
    return withTrailingSlash(fallbackFolder);
}

QStringList DownloadTarget::safeComponents(const QString &title)
{
    QStringList parts;
    const QStringList pieces = title.split(u'/');
    for (QString piece : pieces) {
        // A NUL would cut the path short in the system calls.
        piece.replace(QChar(0), u'_');
        // Dots are dropped, not resolved: "a/../b//c" gives a, b, c, and "../.." gives an empty
        // list, which callers must handle.
        if (piece.isEmpty() || piece == u"." || piece == u"..")
            continue;
        parts.append(piece);
    }
    return parts;
}

QString DownloadTarget::folderPath(const QString &downloadFolder, const QString &itemTitle)
{
    QString path = withTrailingSlash(downloadFolder);
    QStringList parts = safeComponents(itemTitle);
    avoidPartialFolder(parts);
    // Without usable parts the result is the download folder itself.
    for (const QString &part : std::as_const(parts))
        path += part + u'/';
    return path;
}

QString DownloadTarget::filePath(const QString &downloadFolder, const QString &itemTitle,
                                 const QString &fileTitle, const QString &fallbackName)
{
    QStringList parts = safeComponents(fileTitle);
    if (parts.isEmpty()) {
        const QStringList fallback = safeComponents(fallbackName);
        // Joined into one name, so a fallback of "x/y" becomes "x_y" and adds no subfolder.
        parts.append(fallback.isEmpty() ? QStringLiteral("download") : fallback.join(u'_'));
    }
    // Otherwise the item's folder is the first level, and folderPath does the renaming.
    if (safeComponents(itemTitle).isEmpty())
        avoidPartialFolder(parts); // the file itself sits directly in the download folder
    return folderPath(downloadFolder, itemTitle) + parts.join(u'/');
}
