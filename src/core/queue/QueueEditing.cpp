/*
 * Turns a selection of rows into a reordering of the queue without touching the queue itself. The
 * selection has to go through usableSelection first, because planMove indexes with its rows
 * unchecked and its single steps rely on ascending, unique rows. The resulting order maps new rows
 * to old ones; newRowsOf inverts it, so that a selection can follow its entries.
 */
#include "QueueEditing.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

QList<qsizetype> identity(qsizetype count)
{
    QList<qsizetype> order(count);
    std::iota(order.begin(), order.end(), qsizetype(0));
    return order;
}

// Selected rows first (or last), each group in its previous order.
QList<qsizetype> partitioned(qsizetype count, const QList<qsizetype> &selection, bool selectedFirst)
{
    // One flag per row makes the membership test constant in time, so the two passes stay linear
    // even when every row is selected. With count 5 and selection {1, 3} the result is 1, 3, 0, 2,
    // 4 for selectedFirst and 0, 2, 4, 1, 3 otherwise.
    std::vector<bool> selected(size_t(count), false);
    for (qsizetype row : selection)
        selected[size_t(row)] = true;
    QList<qsizetype> order;
    order.reserve(count);
    for (int pass = 0; pass < 2; ++pass) {
        const bool takeSelected = (pass == 0) == selectedFirst;
        for (qsizetype row = 0; row < count; ++row) {
            if (selected[size_t(row)] == takeSelected)
                order.append(row);
        }
    }
    return order;
}

} // namespace

bool QueueEditing::MovePlan::changed() const
{
    // Compares with the identity, so moving rows to the top that are already there counts as no
    // change.
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (order[i] != i)
            return true;
    }
    return false;
}

QList<qsizetype> QueueEditing::usableSelection(QList<qsizetype> rows, qsizetype count)
{
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](qsizetype row) { return row < 0 || row >= count; }),
               rows.end());
    // std::unique drops only adjacent duplicates, so the sort has to come first: {3, -1, 1, 3}
    // with count 4 becomes {1, 3}.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QueueEditing::MovePlan QueueEditing::planMove(int tag, qsizetype count, const QList<qsizetype> &selection)
{
    MovePlan plan;
    plan.order = identity(count);
    const qsizetype lastRow = count > 0 ? count - 1 : 0;
    if (selection.isEmpty())
        return plan;

    switch (tag) {
    case MoveToTop:
        plan.order = partitioned(count, selection, true);
        plan.scrollTarget = 0;
        break;
    case MoveUp: {
        // A run of selected rows that already starts at the top stays; `limit` is the first
        // row that a selected row may still move into. Rows at and below i are untouched by
        // earlier steps, so each move is a swap with the row above.
        qsizetype limit = 0;
        plan.scrollTarget = 0;
        // With count 5 and selection {0, 1, 3}, rows 0 and 1 stay and raise limit to 2; row 3 may
        // still enter row 2, giving 0, 1, 3, 2, 4. The scroll target follows the first selected
        // row only, here row 0.
        for (qsizetype row : selection) {
            if (row - 1 < limit) {
                ++limit;
                continue;
            }
            std::swap(plan.order[row - 1], plan.order[row]);
            if (row == selection.front())
                plan.scrollTarget = row - 1;
        }
        break;
    }
    case MoveDown: {
        qsizetype limit = count - 1;
        plan.scrollTarget = lastRow;
        // Mirror image of MoveUp, walked from the bottom so that a block of neighbours moves down
        // together. The last swap sets the scroll target, which is therefore the topmost row that
        // moved.
        for (auto it = selection.crbegin(); it != selection.crend(); ++it) {
            const qsizetype row = *it;
            if (row + 1 > limit) {
                --limit;
                continue;
            }
            std::swap(plan.order[row], plan.order[row + 1]);
            plan.scrollTarget = row + 1;
        }
        break;
    }
    case MoveToBottom:
        plan.order = partitioned(count, selection, false);
        plan.scrollTarget = lastRow;
        break;
    default:
        plan.scrollTarget = 0;
        break;
    }
    return plan;
}

QList<qsizetype> QueueEditing::newRowsOf(const QList<qsizetype> &order, const QList<qsizetype> &oldRows)
{
    std::vector<qsizetype> newRowOf(size_t(order.size()), -1);
    for (qsizetype newRow = 0; newRow < order.size(); ++newRow)
        newRowOf[size_t(order[newRow])] = newRow;
    QList<qsizetype> rows;
    rows.reserve(oldRows.size());
    // For order 1, 3, 0, 2, 4 the old rows {0, 3} give {2, 1}. A row outside the order keeps its
    // place in the result as -1, so both lists stay parallel.
    for (qsizetype old : oldRows)
        rows.append(old >= 0 && old < order.size() ? newRowOf[size_t(old)] : -1);
    return rows;
}
