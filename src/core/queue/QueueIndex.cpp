/*
 * Answers lookups from a hash of file_name to row that lastRow refills when it is invalid or its
 * recorded size differs from the queue's; single appends extend it in place.
 */
#include "QueueIndex.h"

void QueueIndex::appended(const QList<List::FileRef> &queue)
{
    // With m_size 5 the queue must now hold 6. An empty queue fails this test too, so last() is
    // never called on one.
    if (!m_valid || queue.size() != m_size + 1 || !queue.last()) {
        m_valid = false;
        return;
    }
    m_rows.insert(queue.last()->file_name, queue.size() - 1);
    m_size = queue.size();
}

void QueueIndex::rebuild(const QList<List::FileRef> &queue)
{
    m_rows.clear();
    m_rows.reserve(queue.size());
    for (qsizetype row = 0; row < queue.size(); ++row) {
        if (queue[row])
            m_rows.insert(queue[row]->file_name, row); // later rows win: the last match counts
    }
    m_size = queue.size();
    m_valid = true;
}

qsizetype QueueIndex::verifiedHit(const QList<List::FileRef> &queue, const QString &identifier) const
{
    const auto it = m_rows.constFind(identifier);
    if (it == m_rows.constEnd())
        return -1;
    const qsizetype row = it.value();
    if (row < queue.size() && queue[row] && queue[row]->file_name == identifier)
        return row;
    return -2; // stale
}

qsizetype QueueIndex::lastRow(const QList<List::FileRef> &queue, const QString &identifier)
{
    if (!m_valid || m_size != queue.size())
        rebuild(queue);
    qsizetype row = verifiedHit(queue, identifier);
    // Rows stored by a fresh rebuild match the queue, so one retry settles it.
    if (row == -2) {
        rebuild(queue);
        row = verifiedHit(queue, identifier);
    }
    return row < 0 ? -1 : row;
}
