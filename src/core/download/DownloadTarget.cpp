#include "DownloadTarget.h"

#include "download/ZubDownloader.h"

#include <QStringList>

using namespace Qt::StringLiterals;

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

// A file system takes at most 255 bytes per name: a longer title part is cut on a character
// boundary, keeping a short extension, so the file can still be placed.
QString fittedName(const QString &piece)
{
    constexpr qsizetype nameLimit = 255;
    if (piece.size() * 3 <= nameLimit || piece.toUtf8().size() <= nameLimit)
        return piece;
    const qsizetype dot = piece.lastIndexOf(u'.');
    const bool keepExtension = dot > 0 && piece.size() - dot <= 16;
    const QString extension = keepExtension ? piece.mid(dot) : QString();
    const qsizetype budget = nameLimit - extension.toUtf8().size();
    const QStringView stem = QStringView(piece).left(keepExtension ? dot : piece.size());
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < stem.size()) {
        const bool pair = stem[end].isHighSurrogate() && end + 1 < stem.size() && stem[end + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(stem[end], stem[end + 1]) : stem[end].unicode();
        const qsizetype size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + size > budget)
            break;
        bytes += size;
        end += pair ? 2 : 1;
    }
    return stem.left(end).toString() + extension;
}

} // namespace

QString DownloadTarget::normalizedFolder(const QString &downloadFolder, const QString &fallbackFolder)
{
    return withTrailingSlash(isUsableFolder(downloadFolder) ? downloadFolder : fallbackFolder);
}

bool DownloadTarget::isUsableFolder(const QString &downloadFolder)
{
    // QDir counts a Qt resource path (":/x") as absolute; the file system reads it as relative.
    return downloadFolder.startsWith(u'/') && !downloadFolder.contains(QChar(0));
}

QStringList DownloadTarget::safeComponents(const QString &title)
{
    QStringList parts;
    const QStringList pieces = title.split(u'/');
    for (QString piece : pieces) {
        // A NUL would cut the path short in the system calls.
        piece.replace(QChar(0), u'_');
        if (piece.isEmpty() || piece == u"." || piece == u"..")
            continue;
        parts.append(fittedName(piece));
    }
    return parts;
}

QString DownloadTarget::folderPath(const QString &downloadFolder, const QString &itemTitle)
{
    QString path = withTrailingSlash(downloadFolder);
    QStringList parts = safeComponents(itemTitle);
    avoidPartialFolder(parts);
    for (const QString &part : std::as_const(parts))
        path += part + u'/';
    return path;
}

QString DownloadTarget::filePath(const QString &downloadFolder, const QString &itemTitle, const QString &fileTitle,
                                 const QString &fallbackName)
{
    return filePath(downloadFolder, itemTitle, fileTitle, [&fallbackName] { return fallbackName; });
}

QString DownloadTarget::filePath(const QString &downloadFolder, const QString &itemTitle, const QString &fileTitle,
                                 const std::function<QString()> &fallbackName)
{
    return filePathIn(folderPath(downloadFolder, itemTitle), !safeComponents(itemTitle).isEmpty(), fileTitle,
                      fallbackName);
}

QString DownloadTarget::filePathIn(const QString &itemFolder, bool itemHasParts, const QString &fileTitle,
                                   const std::function<QString()> &fallbackName)
{
    QStringList parts = safeComponents(fileTitle);
    if (parts.isEmpty()) {
        const QStringList fallback = safeComponents(fallbackName());
        parts.append(fallback.isEmpty() ? u"download"_s : fallback.join(u'_'));
    }
    if (!itemHasParts)
        avoidPartialFolder(parts); // the file itself sits directly in the download folder
    return itemFolder + parts.join(u'/');
}
