#include "FolderDisk.h"

#include "download/FileUtility.h"
#include "download/ResumeStore.h"
#include "net/PartialStore.h"
#include "net/ResumeData.h"
#include "KeptOwners.h"
#include "platform/LineOutput.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QSet>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace Qt::StringLiterals;

QString FolderDisk::unplacedKey()
{
    return u"unplacedStagedFiles"_s;
}

std::optional<qint64> FolderDisk::freeBytes(const QString &folder)
{
    // Asked for each file: statvfs, not QStorageInfo, which reads the whole mount table each time.
    // The folder may not exist yet: its nearest existing parent lies on the same filesystem.
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    for (;;) {
        struct statvfs st
        {
        };
        if (::statvfs(QFile::encodeName(path).constData(), &st) == 0)
            return qint64(st.f_bavail) * qint64(st.f_frsize);
        if ((errno != ENOENT && errno != ENOTDIR) || path == u"/")
            return std::nullopt;
        path = QFileInfo(path).path();
    }
}

qint64 FolderDisk::heldBytes(const QString &folder, const QString &identifier)
{
    const PartialStore store(PartialStore::hiddenFolderIn(folder));
    const QByteArray path = QFile::encodeName(store.partialPath(PartialStore::partialNameFor(identifier)));
    struct stat st
    {
    };
    // The blocks, not the length: a reservation lies past the length.
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return qint64(st.st_blocks) * 512;
}

void FolderDisk::removeStagedFile(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QFile file(path);
    if (!file.remove())
        LineOutput::printLine(u"Error : could not remove '"_s + path + u"': "_s + file.errorString());
}

void FolderDisk::rememberUnplaced(const QHash<QString, QString> &stagedFiles)
{
    UserDefaults &defaults = UserDefaults::standard();
    // Files kept for entries this run never had stay remembered for their own entries.
    QVariantMap map;
    const QVariantMap stored = defaults.mapValue(unplacedKey());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!m_known.contains(it.key()))
            map.insert(it.key(), it.value());
    }
    for (auto it = stagedFiles.cbegin(); it != stagedFiles.cend(); ++it) {
        m_known.insert(it.key());
        map.insert(it.key(), it.value());
    }
    if (map.isEmpty())
        defaults.remove(unplacedKey());
    else
        defaults.setValue(unplacedKey(), map);
}

void FolderDisk::rememberOwner(const QString &identifier, const List::file &entry)
{
    FileOwner owner = FileOwner::of(entry);
    // The validator of a partial it continues, when it has one.
    if (const std::optional<QByteArray> blob = ResumeStore::peek(identifier)) {
        if (const std::optional<ResumeData> data = ResumeData::decode(*blob))
            owner.validator = data->validator();
    } else if (const std::optional<FileOwner> kept = KeptOwners::owner(identifier); kept && kept->isSameFile(owner)) {
        owner.validator = kept->validator;
    }
    KeptOwners::setOwner(identifier, owner);
}

void FolderDisk::rememberPlaced(const QString &identifier, const List::file &entry, const QString &targetPath)
{
    KeptOwners::setPlaced(targetPath, FileOwner::of(entry));
    KeptOwners::removeOwner(identifier);
}

void FolderDisk::forgetOwner(const QString &identifier)
{
    KeptOwners::removeOwner(identifier);
}

void FolderDisk::removeOrphanStagedFiles(const QString &partialFolder)
{
    const QDir folder(partialFolder);
    if (partialFolder.isEmpty() || !folder.exists())
        return;
    QSet<QString> kept;
    const QVariantMap remembered = UserDefaults::standard().mapValue(unplacedKey());
    for (const QVariant &path : remembered)
        kept.insert(QDir::cleanPath(path.toString()));
    // A client ended between staging a whole file and placing it (or before the unplaced list
    // reached the disk) left no word of it above; the entry's size entry is still there until
    // the file is placed, so an intake finds the file again instead of fetching it anew.
    const QVariantMap sizes = ResumeStore::savedSizes();
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        kept.insert(QDir::cleanPath(folder.filePath(FileUtility::stagedFileName(it.key()))));
    // Staged names only: the prefix and 40 hex digits (partials end in ".part").
    const QRegularExpression staged(u"\\A"_s + QRegularExpression::escape(FileUtility::cacheFileNamePrefix())
                                    + u"[0-9a-f]{40}\\z"_s);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = QDir::cleanPath(folder.filePath(name));
        if (staged.match(name).hasMatch() && !kept.contains(path)) {
            LineOutput::printLine(u"removing a staged file no entry waits for: "_s + path);
            QFile::remove(path);
        }
    }
}
