#include "IntakeSnapshot.h"

#include "download/DownloadTarget.h"
#include "download/FileUtility.h"
#include "download/ZubDownloader.h"
#include "queue/IntakeIdentity.h"
#include "queue/KeptOwners.h"
#include "queue/TargetName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

IntakeSnapshot::IntakeSnapshot(const QString &downloadFolder, const QVariantMap &savedSizes)
    : m_folder(downloadFolder)
    , m_partialFolder(ZubDownloader::partialFolderPath(downloadFolder))
    , m_savedSizes(savedSizes)
{
    // One listing of the partial folder instead of a look per entry.
    const QFileInfoList staged =
        QDir(m_partialFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : staged) {
        if (info.isFile() && !info.isSymLink() && FileUtility::mayBeStagedFileName(info.fileName()))
            m_stagedNames.insert(info.fileName());
    }
}

QString IntakeSnapshot::targetPath(const List::file &entry) const
{
    return TargetName::withName(DownloadTarget::filePath(m_folder, entry.vv_title, entry.vf_title, entry.file_name),
                                entry.target_name);
}

IntakeSnapshot::~IntakeSnapshot() = default;
IntakeSnapshot::IntakeSnapshot(IntakeSnapshot &&) noexcept = default;

IntakeIdentity &IntakeSnapshot::identity(const QList<List::FileRef> &queue, const QList<List::FileRef> &records,
                                         std::function<QString(const QString &)> addressName)
{
    if (!m_identity) {
        // Records of placed files that are gone are dropped once a run, before the first list.
        static bool pruned = false;
        if (!pruned) {
            pruned = true;
            KeptOwners::prunePlaced();
        }
        const QString folder = m_folder;
        // A list's files share a few items: each item's folder is worked out once.
        m_identity = std::make_unique<IntakeIdentity>(
            queue, records, m_partialFolder,
            [folder, addressName, item = QString(), itemFolder = QString(),
             itemHasParts = false](const List::file &record) mutable {
                if (itemFolder.isEmpty() || record.vv_title != item) {
                    item = record.vv_title;
                    itemFolder = DownloadTarget::folderPath(folder, item);
                    itemHasParts = !DownloadTarget::safeComponents(item).isEmpty();
                }
                // The address is parsed only for a title that names no file.
                return DownloadTarget::filePathIn(itemFolder, itemHasParts, record.vf_title,
                                                  [&] { return addressName(record.vf_url); });
            });
    }
    return *m_identity;
}

IntakeIdentity *IntakeSnapshot::identityIfMade() const
{
    return m_identity.get();
}

std::optional<QString> IntakeSnapshot::savedSize(const QString &identifier) const
{
    const auto it = m_savedSizes.constFind(identifier);
    if (it == m_savedSizes.constEnd())
        return std::nullopt;
    return it->toString();
}

std::optional<QString> IntakeSnapshot::stagedFile(const QString &identifier) const
{
    if (identifier.isEmpty() || m_stagedNames.isEmpty()
        || !m_stagedNames.contains(FileUtility::stagedFileName(identifier)))
        return std::nullopt;
    return ZubDownloader::stagedFilePath(m_partialFolder, identifier);
}

void IntakeSnapshot::forgetStaged(const QString &identifier)
{
    m_stagedNames.remove(FileUtility::stagedFileName(identifier));
}

std::optional<qint64> IntakeSnapshot::targetFileSize(const QString &target)
{
    const qsizetype cut = target.lastIndexOf(u'/') + 1;
    const QStringView folder = QStringView(target).left(cut);
    if (folder.isEmpty())
        return regularFileSize(target);
    if (folder == m_missingFolder)
        return std::nullopt;
    if (folder != m_presentFolder) {
        // The folder resolves as it does inside the target's own path (links followed).
        const QByteArray folderPath = QFile::encodeName(folder.toString());
        FileDescriptor opened(::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!opened.isOpen()) {
            // Only a folder that is not there (or is no folder) holds no file; any other
            // failure is left to the file's own look.
            if (errno != ENOENT && errno != ENOTDIR)
                return regularFileSize(target);
            m_missingFolder = folder.toString();
            return std::nullopt;
        }
        m_presentFolder = folder.toString();
        m_presentFolderFd = std::move(opened);
    }
    // A look inside the open folder walks one name, not the whole path.
    struct stat st
    {
    };
    if (::fstatat(m_presentFolderFd.get(), QFile::encodeName(target.mid(cut)).constData(), &st, AT_SYMLINK_NOFOLLOW)
            != 0
        || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

void IntakeSnapshot::forgetMissingFolders()
{
    m_missingFolder.clear();
    m_presentFolder.clear();
    m_presentFolderFd = FileDescriptor();
}

std::optional<qint64> IntakeSnapshot::regularFileSize(const QString &path)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}
