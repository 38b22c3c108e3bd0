#pragma once
#include "posix/FileDescriptor.h"
#include "records/ListFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class IntakeIdentity;

// What intake needs of the settings and of the disk, read once per file list: the download
// folder, the saved sizes of partial transfers and the names of the staged files an earlier run
// left. An entry then costs one look at its own target and no settings read. Taken and used on
// the GUI thread; it goes stale when the folder or the size map change, so it lives for one list.
class IntakeSnapshot
{
public:
    // `downloadFolder` ends in "/"; `savedSizes` is the size map as the window sees it.
    IntakeSnapshot(const QString &downloadFolder, const QVariantMap &savedSizes);
    ~IntakeSnapshot();
    IntakeSnapshot(IntakeSnapshot &&) noexcept;

    // Which file each record is, for the queue and the list being taken in; made on first use
    // (later calls return it as made). `addressName` gives the name of a record's address.
    IntakeIdentity &identity(const QList<List::FileRef> &queue, const QList<List::FileRef> &records,
                             std::function<QString(const QString &)> addressName);
    IntakeIdentity *identityIfMade() const;

    const QString &downloadFolder() const { return m_folder; }
    QString targetPath(const List::file &entry) const;
    // The saved size text for the transfer, when there is one.
    std::optional<QString> savedSize(const QString &identifier) const;
    // The staged file of the transfer when one lies in the partial folder as a regular file
    // (a link there is none).
    std::optional<QString> stagedFile(const QString &identifier) const;
    void forgetStaged(const QString &identifier);

    // The size of the regular file at `path` (a link is never followed); none for anything else.
    // One lstat, nothing more.
    static std::optional<qint64> regularFileSize(const QString &path);
    // regularFileSize() of a target; a folder found missing is not looked into again, nor is the
    // path to a folder that is there walked again (a list's files share a few folders, most of
    // them new), until forgetMissingFolders().
    std::optional<qint64> targetFileSize(const QString &target);
    // Files are placed between slices of intake: each slice looks afresh.
    void forgetMissingFolders();

private:
    QString m_folder;
    QString m_partialFolder;
    QVariantMap m_savedSizes;
    QSet<QString> m_stagedNames;
    QString m_missingFolder;
    QString m_presentFolder;
    FileDescriptor m_presentFolderFd; // open while m_presentFolder is set
    std::unique_ptr<IntakeIdentity> m_identity;
};
