#pragma once
#include "platform/SearchPaths.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

class QLoggingCategory;

// The file-system utility of the download engine: staging of finished files beside their
// partials and the moves behind it. It prints a line for everything that goes wrong and never
// raises an error to its caller. Safe on any thread.
class FileUtility
{
public:
    // Search-path domain masks, kept for the log line.
    static constexpr unsigned long userDomainMask = 1;

    // The bundle identifier followed by "-", formed once.
    static QString cacheFileNamePrefix();
    // "<bundle id>.FileManager", formed once.
    static const QLoggingCategory &fileManagerLogger();

    // SHA-1 of the bytes as 40 lower-case hexadecimal digits.
    static QString sha1HexString(const QByteArray &bytes);
    // cacheFileNamePrefix() + sha1HexString of the identifier's UTF-8 bytes: the name of a
    // staged file depends on its queue entry only, never on the short-lived address.
    static QString stagedFileName(const QString &identifier);
    // False when `name` is no stagedFileName() of any identifier: the digest need not be made.
    static bool mayBeStagedFileName(const QString &name);

    // The folder's path; none (and an error to fileManagerLogger) when the platform has none.
    static std::optional<QString> searchPathDirectoryURL(SearchPaths::Directory directory,
                                                         unsigned long domainMask = userDomainMask);
    // The folder's path with `name` appended as one component; none without a folder or when
    // `name` is not usable as one file name.
    static std::optional<QString> fileURLInDirectory(const QString &name, SearchPaths::Directory directory,
                                                     unsigned long domainMask = userDomainMask);

    // Moves `source` into the folder under `name` (the folder is created when missing). Returns
    // the destination, or none when nothing could be moved there. With Existing::Keep a file
    // already there stays and is returned as it is; with Replace the new file replaces it.
    enum class Existing {
        Keep,
        Replace
    };
    static std::optional<QString> transferFile(const QString &source, const QString &name,
                                               SearchPaths::Directory directory,
                                               unsigned long domainMask = userDomainMask,
                                               Existing existing = Existing::Keep);

    // Renames a finished temporary file to stagedFileName() in its own folder (the partial
    // folder). A staged file left there by an earlier download of the same identifier is
    // replaced: the fresh bytes win. On failure `errorNumber` (when given) gets the errno.
    static std::optional<QString> stageDownloadedFile(const QString &temporaryFile, const QString &identifier,
                                                      int *errorNumber = nullptr);
    // The same for the file `name` in the open folder `folder`, renamed relative to it;
    // `temporaryFile` is its path, for the staged file's path and the lines printed.
    static std::optional<QString> stageDownloadedFileAt(int folder, const QString &name, const QString &temporaryFile,
                                                        const QString &identifier, int *errorNumber = nullptr);

    // The text of an address for diagnostic lines (a file path as a file: address); any user
    // name or password in it is left out.
    static QString addressText(const QUrl &address);
    static QString fileAddressText(const QString &path);
};
