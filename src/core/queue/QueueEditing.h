#pragma once
#include <QList>

#include <vector>

// The queue's editing commands as index plans. The window applies a plan to its list and its
// table in one pass, so no command costs more than a sort of the selection plus one walk over
// the queue, even with every row of a long queue selected.
class QueueEditing
{
public:
    // The sender tags of the four move buttons.
    enum MoveTag {
        MoveToTop = 1,
        MoveUp = 2,
        MoveDown = 3,
        MoveToBottom = 4
    };

    struct MovePlan
    {
        // order[newRow] is the row the entry came from; the identity when nothing moved.
        QList<qsizetype> order;
        // The row to scroll into view afterwards.
        qsizetype scrollTarget = 0;

        bool changed() const;
    };

    // The selected rows that name queue entries: ascending, each once, each below `count`.
    static QList<qsizetype> usableSelection(QList<qsizetype> rows, qsizetype count);

    // Where the selected rows (ascending, inside the queue) go for a move tag. A tag other
    // than the four moves nothing and scrolls to row 0.
    static MovePlan planMove(int tag, qsizetype count, const QList<qsizetype> &selection);

    // The new rows of `oldRows` under `order` (same order as given).
    static QList<qsizetype> newRowsOf(const QList<qsizetype> &order, const QList<qsizetype> &oldRows);

    // Reorders `list` so that list[newRow] = previous list[order[newRow]].
    template <typename T> static void applyOrder(QList<T> &list, const QList<qsizetype> &order)
    {
        if (order.size() != list.size())
            return;
        QList<T> reordered;
        reordered.reserve(list.size());
        for (qsizetype from : order)
            reordered.append(std::move(list[from]));
        list = std::move(reordered);
    }

    // Removes the entries at `rows` (ascending, unique, inside the list) in one pass.
    template <typename T> static void removeRows(QList<T> &list, const QList<qsizetype> &rows)
    {
        if (rows.isEmpty())
            return;
        qsizetype next = 0; // index into rows of the next row to drop
        qsizetype kept = rows.front();
        for (qsizetype i = rows.front(); i < list.size(); ++i) {
            if (next < rows.size() && rows[next] == i) {
                ++next;
                continue;
            }
            if (kept != i)
                list[kept] = std::move(list[i]);
            ++kept;
        }
        list.resize(kept);
    }

    // Rows of the entries for which `matches` holds, ascending.
    template <typename T, typename Predicate> static QList<qsizetype> rowsWhere(const QList<T> &list, Predicate matches)
    {
        QList<qsizetype> rows;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (matches(list[i]))
                rows.append(i);
        }
        return rows;
    }
};
