#pragma once
#include "records/ListFile.h"

#include <QHash>
#include <QString>

#include <optional>

// The download folder's filesystem as the queue driver sees it. GUI thread.
class QueueDisk
{
public:
    virtual ~QueueDisk() = default;
    // Bytes this user may still write on the filesystem of `folder`; none when unknown.
    virtual std::optional<qint64> freeBytes(const QString &folder) = 0;
    // Bytes the partial of `identifier` in `folder`'s partial folder already holds on that
    // filesystem, written or reserved (freeBytes() no longer counts them); 0 when none.
    virtual qint64 heldBytes(const QString &, const QString &) { return 0; }
    // Removes a staged file nobody will place any more.
    virtual void removeStagedFile(const QString &path) = 0;
    // The staged files still to be placed, by identifier: kept across runs, so the next run's
    // clean-up leaves them.
    virtual void rememberUnplaced(const QHash<QString, QString> &stagedFiles) = 0;
    // Whose the kept state under `identifier` is, recorded before a transfer makes any.
    virtual void rememberOwner(const QString &identifier, const List::file &entry)
    {
        Q_UNUSED(identifier);
        Q_UNUSED(entry);
    }
    // `entry`'s file now lies at `targetPath`: that target is its own; its kept state is gone.
    virtual void rememberPlaced(const QString &identifier, const List::file &entry, const QString &targetPath)
    {
        Q_UNUSED(identifier);
        Q_UNUSED(entry);
        Q_UNUSED(targetPath);
    }
    // The entry was deleted with its kept state.
    virtual void forgetOwner(const QString &identifier) { Q_UNUSED(identifier); }
};
