#pragma once
#include <QString>

#include <functional>

// Where a finished file goes inside the download folder. Titles come from the service and are
// plain text: each "/" in them adds a folder level, but empty, "." and ".." parts are dropped,
// so no title can climb out of the download folder or name the folder itself. Nor can a title
// name the hidden partial folder: that first level is placed under "_" + its name. A part longer
// than a file name may be is cut to fit.
class DownloadTarget
{
public:
    // The download folder as a folder path ending in "/". A relative or empty setting would
    // place files wherever the process happens to run, so it falls back to `fallbackFolder`.
    static QString normalizedFolder(const QString &downloadFolder, const QString &fallbackFolder);
    // Whether normalizedFolder() keeps `downloadFolder` (an absolute path without a NUL).
    static bool isUsableFolder(const QString &downloadFolder);

    // The item's folder: the download folder followed by the safe parts of `itemTitle`, ending in "/".
    static QString folderPath(const QString &downloadFolder, const QString &itemTitle);

    // The file's path: folderPath() followed by the safe parts of `fileTitle`. When nothing of the
    // file title is left, `fallbackName` (made safe the same way, else "download") names the file.
    static QString filePath(const QString &downloadFolder, const QString &itemTitle, const QString &fileTitle,
                            const QString &fallbackName = {});
    // The same, with the fallback name worked out only when it is needed.
    static QString filePath(const QString &downloadFolder, const QString &itemTitle, const QString &fileTitle,
                            const std::function<QString()> &fallbackName);
    // The same, with the item's folderPath() already worked out; `itemHasParts`: the item title
    // has safe components.
    static QString filePathIn(const QString &itemFolder, bool itemHasParts, const QString &fileTitle,
                              const std::function<QString()> &fallbackName);

    // The parts of a title that may be used as path components, in order.
    static QStringList safeComponents(const QString &title);
};
