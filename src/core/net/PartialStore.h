#pragma once
#include "ResumeData.h"
#include "posix/FileDescriptor.h"

#include <QString>

#include <optional>

// Partial files and their journals in one folder: the hidden partial folder of a download
// folder, or a session's own work folder. A description maps to a fixed file name (SHA-1 hex
// of its UTF-8 bytes), so no description can name a path outside the folder. A partial file is
// claimed by the one transfer that writes it.
class PartialStore
{
public:
    explicit PartialStore(const QString &directory);

    // ".torvane-partial": the folder's name inside a download folder.
    static QString hiddenFolderName();
    static QString hiddenFolderIn(const QString &downloadFolder);
    // The shared folder of the old layout, in the caches folder; empty when there is none. Its
    // name stays only so that resume data written there is still found and continued.
    static QString oldLayoutFolder();
    // An absolute, clean path whose last component is hiddenFolderName().
    static bool isPartialFolderPath(const QString &path);

    QString directory() const { return m_directory; }
    // Makes the folder when `create` allows it (0700; its parents as needed) and checks it is a
    // real directory of this user, not a link; its mode is narrowed to 0700. `errorNumber` gets
    // the errno of a failed call, EPERM for a folder of another user, ENOTDIR for a link or file.
    bool ensureDirectory(QString *error, int *errorNumber = nullptr, bool create = true) const;
    // The same, keeping the folder open: it is opened relative to its parent's descriptor
    // (the parent's own path resolved as usual), never through a link. Not open on failure.
    FileDescriptor openDirectory(QString *error, int *errorNumber = nullptr, bool create = true) const;

    static QString partialNameFor(const QString &description);
    // A second name for the same description, when its usual one is taken by a running transfer.
    static QString uniquePartialNameFor(const QString &description);
    static bool isValidPartialName(const QString &name);

    // Names inside the folder; the paths below are these under directory().
    static QString journalName(const QString &partialName);
    static QString finishedName(const QString &partialName);
    QString partialPath(const QString &partialName) const;
    QString journalPath(const QString &partialName) const;
    // Where a finished body waits during the delegate's call.
    QString finishedPath(const QString &partialName) const;

    std::optional<ResumeData> readJournal(const QString &partialName) const;
    // Forms relative to the folder opened by openDirectory(): whatever happens to its path
    // meanwhile, they act where the descriptor points.
    static std::optional<ResumeData> readJournal(int folder, const QString &partialName);
    static bool writeJournal(int folder, const ResumeData &data);
    static void removeJournal(int folder, const QString &partialName);
    static void removeAll(int folder, const QString &partialName);
    // A small file read without following a link at its path: at most `cap` bytes, nothing for
    // anything larger, a link, or not a regular file.
    static std::optional<QByteArray> readCapped(const QString &path, qint64 cap);
    // The same for `name` inside the open folder `folder` (AT_FDCWD: a path).
    static std::optional<QByteArray> readCappedAt(int folder, const QString &name, qint64 cap);
    // Writes a record into the journal in place (a crash leaves the old record or the new one,
    // never half); a running transfer keeps its own PartialJournal open instead.
    bool writeJournal(const ResumeData &data) const;
    void removeJournal(const QString &partialName) const;
    void removeAll(const QString &partialName) const;
    // Removes every file kept for `description` that no running transfer holds.
    void discard(const QString &description) const;

    // An advisory lock (flock) on an open partial, held until the descriptor is closed: keeps a
    // second process off it. Where the filesystem has no locks the process claim alone guards
    // the partial, and one line per folder says so.
    enum class Lock {
        Held,
        Busy,
        Unsupported
    };
    static Lock lockPartial(int fd, const QString &folder);
    // The partial is open and locked in another process right now.
    bool isLockedElsewhere(const QString &partialName) const;

    // Claims are process-wide, keyed by absolute path. Worker thread.
    bool claim(const QString &partialName) const;
    void release(const QString &partialName) const;
    bool isClaimed(const QString &partialName) const;

private:
    QString m_directory;
};
