#pragma once
#include "records/ListFile.h"

#include <QHash>
#include <QList>
#include <QString>

// Row of a queue entry by its transfer identifier, so a progress report costs a hash lookup
// instead of a walk over the queue. The index is checked against the queue on every hit and
// rebuilt when it no longer matches, so a change of the queue that forgot invalidate() costs
// time, never a wrong row. GUI thread only.
class QueueIndex
{
public:
    // The queue changed in some other way than one append: rebuild on next use.
    void invalidate() { m_valid = false; }
    // The last entry of `queue` was just appended.
    void appended(const QList<List::FileRef> &queue);
    // Room for `entries` in all, before a list is appended.
    void reserve(qsizetype entries) { m_rows.reserve(entries); }

    // The last row whose entry's file_name equals `identifier`; -1 when there is none.
    qsizetype lastRow(const QList<List::FileRef> &queue, const QString &identifier);
    bool contains(const QList<List::FileRef> &queue, const QString &identifier)
    {
        return lastRow(queue, identifier) >= 0;
    }

private:
    void rebuild(const QList<List::FileRef> &queue);
    qsizetype verifiedHit(const QList<List::FileRef> &queue, const QString &identifier) const;

    QHash<QString, qsizetype> m_rows;
    qsizetype m_size = 0;
    bool m_valid = false;
};
