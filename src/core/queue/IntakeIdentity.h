#pragma once
#include "FileOwner.h"
#include "FoldedPathKeys.h"
#include "records/ListFile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <utility>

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

    // What a record's intake works out of it once: whose file it is (for `record.size` as set)
    // and the target its titles give. The calls below that take a record work it out anew.
    struct Candidate
    {
        FileOwner owner;
        QString title;
        QString titleKey; // folded
    };
    Candidate candidate(const List::file &record) const;

    // The same file is queued already (same item and file numbers, or without a file number the
    // same address path).
    bool isQueued(const List::file &record) const;
    bool isQueued(const FileOwner &owner) const;
    // `record.file_name` must hold the name of its address.
    QString identifierFor(const List::file &record) const;
    QString identifierFor(const List::file &record, const FileOwner &owner) const;
    // The absolute target path for `record`.
    QString targetFor(const List::file &record) const;
    QString targetFor(const Candidate &candidate) const;
    // `entry` joined the queue with its identifier and target.
    void appended(const List::file &entry, const QString &targetPath);
    void appended(const List::file &entry, const FileOwner &owner, const QString &targetPath);
    // Owner records of identifiers that have no kept state left and no queued entry go.
    void pruneOwners() const;

    // The kept state under `identifier` is the record's: its owner is the same file, or (data
    // of an older version, without owner) what it says of the size agrees.
    bool keptStateBelongs(const QString &identifier, const List::file &record) const;
    bool hasKeptState(const QString &identifier) const;

private:
    // The list's titles count only for a numbered name, which most lists never need: they are
    // worked out when the first one is tried.
    void knowListTitles() const;
    // All queued paths count only for a record without a file number: they are gathered (the
    // queued entries' addresses parsed) when the first one asks.
    void knowAllPaths() const;
    bool keptStateBelongs(const QString &identifier, const FileOwner &owner) const;
    static std::pair<QString, QString> fileKey(const FileOwner &owner);

    QString m_partialFolder;
    TitleTarget m_titleTarget;
    QSet<QString> m_identifiers;
    QSet<std::pair<QString, QString>> m_fileKeys; // item and file number of queued entries that have one
    mutable QSet<QString> m_pathsAll;             // address paths of all queued entries
    QSet<QString> m_pathsNoFile;                  // ... of those without a file number
    QList<List::FileRef> m_queue;
    mutable QList<QString> m_appendedPaths; // of entries appended before m_pathsAll was needed
    mutable bool m_allPathsKnown = false;
    enum NameUse {
        Title = 1,
        Target = 2
    };
    // Folded names: the title targets of queued entries and of the list, the targets of queued entries.
    mutable QHash<QString, int> m_names;
    QList<List::FileRef> m_records;
    mutable bool m_listTitlesKnown = false;
    QHash<QString, FileOwner> m_placed;
    QVariantMap m_savedSizes;
    QVariantMap m_unplaced;
    QVariantMap m_owners;
    QSet<QString> m_partialFolderNames; // staged files, partials and journals
    QSet<QString> m_resumeNames;
    bool m_anyKeptState = false;
    bool m_anyStagedName = false;
    mutable FoldedPathKeys m_keys;
    // The last target handed out and its folded key, for appended().
    mutable QString m_lastTarget;
    mutable QString m_lastTargetKey;
};
