#pragma once
#include "FileOwner.h"
#include "records/ListFile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <unordered_map>

// Which file a record of a file list is, for one list's intake: whether it is queued already,
// the transfer identifier it gets (its own file name unless another file holds that name in the
// queue or in kept state) and the target it is placed at (its titles, with " (2)", " (3)" ...
// when another file holds that name in the queue, among the titles or on disk). Read once per
// list from the queue, the settings and the partial and resume folders; GUI thread.
class IntakeIdentity
{
public:
    // The target path a record's titles give, before any number is added.
    using TitleTarget = std::function<QString(const List::file &)>;

    // `records` is the whole list being taken in: a number another of its titles uses is skipped.
    IntakeIdentity(const QList<List::FileRef> &queue, const QList<List::FileRef> &records, const QString &partialFolder,
                   TitleTarget titleTarget);

    // The same file is queued already (same item and file numbers, or without a file number the
    // same address path).
    bool isQueued(const List::file &record) const;
    // `record.file_name` must hold the name of its address.
    QString identifierFor(const List::file &record) const;
    // The absolute target path for `record`.
    QString targetFor(const List::file &record) const;
    // `entry` joined the queue with its identifier and target.
    void appended(const List::file &entry, const QString &targetPath);
    // Owner records of identifiers that have no kept state left and no queued entry go.
    void pruneOwners() const;

    // The kept state under `identifier` is the record's: its owner is the same file, or (data
    // of an older version, without owner) what it says of the size agrees.
    bool keptStateBelongs(const QString &identifier, const List::file &record) const;
    bool hasKeptState(const QString &identifier) const;

    // The name of the record's address (its last path part, decoded).
    QString addressName(const List::file &record) const;

private:
    // What a record's address and titles give, worked out once: a record is asked about
    // several times in its intake.
    struct Known
    {
        QString address; // what it was worked out from
        QString itemTitle;
        QString fileTitle;
        QString addressPath;
        QString title; // the target its titles give
        QString titleKey;
    };
    const Known &known(const List::file &record) const;
    FileOwner ownerOf(const List::file &record) const;
    QString fileKey(const FileOwner &owner) const;

    QString m_partialFolder;
    TitleTarget m_titleTarget;
    QSet<QString> m_identifiers;
    QSet<QString> m_fileKeys;    // item and file number of queued entries that have a file number
    QSet<QString> m_pathsAll;    // address paths of all queued entries
    QSet<QString> m_pathsNoFile; // ... of those without a file number
    QSet<QString> m_targets;     // folded targets of queued entries
    QSet<QString> m_titles;      // folded title targets of queued entries and of the list
    QHash<QString, FileOwner> m_placed;
    QVariantMap m_savedSizes;
    QVariantMap m_unplaced;
    QVariantMap m_owners;
    QSet<QString> m_partialFolderNames; // staged files, partials and journals
    QSet<QString> m_resumeNames;
    bool m_anyKeptState = false;
    // Keyed by the record's address; a node map, so a reference handed out stays valid.
    mutable std::unordered_map<const List::file *, Known> m_known;
    // The last target handed out and its folded key, for appended().
    mutable QString m_lastTarget;
    mutable QString m_lastTargetKey;
};
