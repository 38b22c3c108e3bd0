/*
 * Names, stages and moves finished downloads. Staging takes a file in its partial folder and
 * renames it within that folder to a name made from the bundle identifier and a digest of the
 * queue identifier, so the name can be worked out again from the identifier alone. The general
 * move first resolves a search-path folder and a file name to a destination, then hands the work
 * to FileMover. Failures come back as an empty optional, with a printed or logged line where a
 * folder, file or rename fails.
 */
#include "FileUtility.h"

#include "FileMover.h"
#include "platform/BuildSettings.h"
#include "platform/LineOutput.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Built on the first call and shared afterwards; initialization of a local static is thread-safe.
// An identifier such as "a/b" gives "a_b-".
QString FileUtility::cacheFileNamePrefix()
{
    // A bundle identifier with a "/" would place staged files outside the caches folder.
    static const QString prefix = [] {
        QString id = BuildSettings::bundleId();
        id.replace(u'/', u'_');
        id.append(u'-');
        return id;
    }();
    return prefix;
}

const QLoggingCategory &FileUtility::fileManagerLogger()
{
    // QLoggingCategory keeps the pointer to its name: the bytes live as long as the category.
    static const QByteArray name = BuildSettings::bundleId().toUtf8() + QByteArrayLiteral(".FileManager");
    static const QLoggingCategory category(name.constData());
    return category;
}

QString FileUtility::sha1HexString(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// The digest has a fixed length and no "/", so an identifier of any length or content yields one
// path component. The same identifier gives the same name, which is why staging it again replaces
// the earlier file.
QString FileUtility::stagedFileName(const QString &identifier)
{
    return cacheFileNamePrefix() + sha1HexString(identifier.toUtf8());
}

// Only the prefix is compared, so true is no proof: the prefix followed by "notes.txt" passes too.
// A caller that needs certainty has to compare with stagedFileName().
bool FileUtility::mayBeStagedFileName(const QString &name)
{
    return name.startsWith(cacheFileNamePrefix());
}

// The mask takes no part in the lookup; it only appears in the log line.
std::optional<QString> FileUtility::searchPathDirectoryURL(SearchPaths::Directory directory, unsigned long domainMask)
{
    const QString path = SearchPaths::path(directory);
    if (path.isEmpty()) {
        qCCritical(fileManagerLogger(), "Failed to get the URL with search path directory '%lu', and domain mask '%lu'",
                   static_cast<unsigned long>(directory), domainMask);
        return std::nullopt;
    }
    return path;
}

std::optional<QString> FileUtility::fileURLInDirectory(const QString &name, SearchPaths::Directory directory,
                                                       unsigned long domainMask)
{
    const std::optional<QString> folder = searchPathDirectoryURL(directory, domainMask);
    if (!folder)
        return std::nullopt;
    // QDir::filePath() returns an absolute name unchanged, so a name with a "/" has to be refused
    // before it gets there.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        return std::nullopt;
    return QDir(*folder).filePath(name);
}

std::optional<QString> FileUtility::transferFile(const QString &source, const QString &name,
                                                 SearchPaths::Directory directory, unsigned long domainMask,
                                                 Existing existing)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists()) {
        LineOutput::printLine(u"File at '"_s + fileAddressText(source)
                              + u"' cannot be moved because it doesn't exists."_s);
        return std::nullopt;
    }

    // An unusable name falls back to the source's own file name: "a/b" with the source
    // "/tmp/x.part" ends up as "x.part" in the folder.
    std::optional<QString> destination = fileURLInDirectory(name, directory, domainMask);
    if (!destination) {
        const std::optional<QString> folder = searchPathDirectoryURL(directory, domainMask);
        if (folder)
            destination = QDir(*folder).filePath(sourceInfo.fileName());
    }

    // With Keep, a returned path does not prove that the source was moved: it may be the older
    // file, with the source still in place. exists() follows links, so a dangling link counts as
    // free here, and FileMover's own no-replace step then refuses it, as it does a file that
    // appears after this check.
    const bool taken = destination && QFileInfo(*destination).exists();
    if (!destination || (taken && existing == Existing::Keep)) {
        LineOutput::printLine(u"File couldn't be moved because a file with the same name already exists at '"_s
                              + (destination ? fileAddressText(*destination) : QString()) + u"'."_s);
        return destination;
    }

    // The caches folder is not guaranteed to exist in a fresh home.
    const QString folder = QFileInfo(*destination).absolutePath();
    QString error;
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        error = u"could not create the folder '"_s + folder + u'\'';
    } else if (FileMover::move(source, *destination,
                               existing == Existing::Replace ? FileMover::Existing::Replace : FileMover::Existing::Keep,
                               &error)) {
        return destination;
    }
    LineOutput::printLine(u"File at '"_s + fileAddressText(source) + u"' move failed with error: "_s + error);
    // Nothing lies at the destination: a location without a file is no success.
    return std::nullopt;
}

std::optional<QString> FileUtility::stageDownloadedFile(const QString &temporaryFile, const QString &identifier,
                                                        int *errorNumber)
{
    // With AT_FDCWD the *at calls resolve the name like an ordinary path, so the same path serves
    // as both name and location.
    return stageDownloadedFileAt(AT_FDCWD, temporaryFile, temporaryFile, identifier, errorNumber);
}

std::optional<QString> FileUtility::stageDownloadedFileAt(int folder, const QString &name, const QString &temporaryFile,
                                                          const QString &identifier, int *errorNumber)
{
    const QByteArray from = QFile::encodeName(name);
    struct stat st
    {
    };
    // The entry itself is examined, so a symbolic link fails the regular-file test even when it
    // points to a regular file. A failed lookup and an entry of the wrong type are both reported
    // as ENOENT.
    if (::fstatat(folder, from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        if (errorNumber)
            *errorNumber = ENOENT;
        LineOutput::printLine(u"File at '"_s + fileAddressText(temporaryFile)
                              + u"' cannot be moved because it doesn't exists."_s);
        return std::nullopt;
    }
    // The returned path is built from `temporaryFile`, while the rename works on `folder` and
    // `name`; both must describe the same file or the result points elsewhere.
    const QString staged = QFileInfo(temporaryFile).absolutePath() + u'/' + stagedFileName(identifier);
    // In the same folder as the source: beside a name, or at the folder's own path.
    const QByteArray to = folder == AT_FDCWD ? QFile::encodeName(staged)
                                             : QFile::encodeName(stagedFileName(identifier));
    // A rename never follows a link planted at the staged name: it replaces the link itself.
    if (::renameat(folder, from.constData(), folder, to.constData()) != 0) {
        // Saved at once, because the string building and printing below may change errno.
        const int code = errno;
        if (errorNumber)
            *errorNumber = code;
        LineOutput::printLine(u"File at '"_s + fileAddressText(temporaryFile) + u"' move failed with error: "_s
                              + qt_error_string(code));
        return std::nullopt;
    }
    return staged;
}

QString FileUtility::addressText(const QUrl &address)
{
    return address.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}

QString FileUtility::fileAddressText(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}
