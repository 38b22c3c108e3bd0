/*
 * Checks the queue editing functions on lists whose entries are their own row numbers, so a result
 * reads directly as the old row now standing at each place. A move is tested in two stages:
 * planMove works out an order and a scroll target, then applyOrder rearranges the list by that
 * order. The same inputs go through a stepwise model, which is held to the same hand-written
 * tables and then serves as the reference for random rounds. Further slots cover selection
 * clean-up, row removal, row search and a fully selected long queue.
 */
#include "queue/QueueEditing.h"

#include <QRandomGenerator>
#include <QtTest>

#include <numeric>

using namespace Qt::StringLiterals;

namespace {

using Rows = QList<qsizetype>;

// The move commands written out step by step, one table move after another, with the
// snapshot: the plain form that the one-pass plans must agree with.
struct StepwiseResult
{
    QList<int> queue;
    qsizetype scrollTarget = 0;
};

// The selection must be ascending, free of duplicates and inside the queue: the loops index with
// it unchecked, and their order of removal relies on it. The queue is taken by value, so the
// caller's list stays as it was.
StepwiseResult stepwiseMove(int tag, QList<int> queue, const Rows &selection)
{
    const QList<int> snapshot = queue;
    const qsizetype rowCount = queue.size();
    StepwiseResult result;
    switch (tag) {
    case 1: {
        // Removing from the back keeps the smaller row numbers valid. Rows 2 and 4 of six leave 0,
        // 1, 3, 5; putting the snapshot entries at 0 and 1 then gives 2, 4, 0, 1, 3, 5.
        for (auto it = selection.crbegin(); it != selection.crend(); ++it)
            queue.removeAt(*it);
        qsizetype k = 0;
        for (qsizetype i : selection)
            queue.insert(k++, snapshot[i]);
        result.scrollTarget = 0;
        break;
    }
    case 2: {
        // Counts the selected rows already packed against the top, which have nowhere to go. With
        // rows 0, 1, 3 and 4, rows 0 and 1 raise it to 2; row 3 then passes the test (2 is not
        // below 2) and moves to 2, and row 4 follows to 3.
        qsizetype limit = 0;
        result.scrollTarget = 0;
        for (qsizetype i : selection) {
            if (i - 1 < limit) {
                ++limit;
                continue;
            }
            // Going upwards through ascending rows, a move only touches places i - 1 and i, so the
            // next selected row still holds its snapshot entry.
            queue.removeAt(i);
            queue.insert(i - 1, snapshot[i]);
            // Only the first selected row sets the target. With rows 0 and 3 of five, row 0 is
            // blocked, so the target stays 0 although row 3 moves.
            if (i == selection.front())
                result.scrollTarget = i - 1;
        }
        break;
    }
    case 3: {
        // Mirror of the upward case: the last place a selected row may still move into. It shrinks
        // by one for each selected row stuck at the bottom, and the walk runs from the last row
        // back so that a block is recognised before the rows above it.
        qsizetype limit = queue.size() - 1;
        result.scrollTarget = rowCount - 1;
        for (auto it = selection.crbegin(); it != selection.crend(); ++it) {
            const qsizetype i = *it;
            if (i + 1 > limit) {
                --limit;
                continue;
            }
            queue.removeAt(i);
            queue.insert(i + 1, snapshot[i]);
            // Each move overwrites the target, so the topmost row that moved decides it. Rows 1
            // and 4 of five: row 4 is blocked, row 1 goes to 2 and the target is 2. If nothing
            // moves, the last row remains the target.
            result.scrollTarget = i + 1;
        }
        break;
    }
    case 4: {
        qsizetype k = 1;
        result.scrollTarget = rowCount - 1;
        for (auto it = selection.crbegin(); it != selection.crend(); ++it) {
            // The last selected row takes the last place, the next one the place above it, which
            // keeps their relative order. Rows 0 and 2 of five: row 2 goes to 4, then row 0 to 3,
            // giving 1, 3, 4, 0, 2.
            const qsizetype destination = rowCount - k;
            queue.removeAt(*it);
            queue.insert(destination, snapshot[*it]);
            ++k;
        }
        break;
    }
    // An unknown tag leaves the queue alone and scrolls to 0, whatever is selected.
    default:
        result.scrollTarget = 0;
        break;
    }
    result.queue = queue;
    return result;
}

// Gives 0, 1, 2 and so on up to count - 1, so that an entry names the row it started in. A count
// of 0 gives an empty list.
QList<int> numbered(qsizetype count)
{
    QList<int> list;
    for (int i = 0; i < count; ++i)
        list.append(i);
    return list;
}

} // namespace

class tst_QueueEditing : public QObject
{
    Q_OBJECT

private slots:
    void planMove_data();
    void planMove();
    void planMoveAgreesWithStepwiseMoves();
    void newRowsFollowTheEntries();
    void usableSelection_data();
    void usableSelection();
    void removeRows_data();
    void removeRows();
    void rowsWhere();
    void wholeQueueSelected();
};

void tst_QueueEditing::planMove_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("count");
    QTest::addColumn<Rows>("selection");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<qsizetype>("scrollTarget");

    QTest::newRow("top: rows 2 and 4 of six") << 1 << 6 << Rows{2, 4} << QList<int>{2, 4, 0, 1, 3, 5} << qsizetype(0);
    QTest::newRow("top: already on top") << 1 << 4 << Rows{0, 1} << QList<int>{0, 1, 2, 3} << qsizetype(0);
    QTest::newRow("top: last row") << 1 << 3 << Rows{2} << QList<int>{2, 0, 1} << qsizetype(0);
    QTest::newRow("up: rows 0 and 1 blocked") << 2 << 4 << Rows{0, 1} << QList<int>{0, 1, 2, 3} << qsizetype(0);
    QTest::newRow("up: rows 0 and 3") << 2 << 5 << Rows{0, 3} << QList<int>{0, 1, 3, 2, 4} << qsizetype(0);
    QTest::newRow("up: rows 1 and 2") << 2 << 4 << Rows{1, 2} << QList<int>{1, 2, 0, 3} << qsizetype(0);
    QTest::newRow("up: row 3 scrolls to 2") << 2 << 5 << Rows{3} << QList<int>{0, 1, 3, 2, 4} << qsizetype(2);
    // The target follows the first selected row, from 2 to 1, and not the later one that lands on
    // 3.
    QTest::newRow("up: rows 2 and 4 with a gap")
        << 2 << 6 << Rows{2, 4} << QList<int>{0, 2, 1, 4, 3, 5} << qsizetype(1);
    QTest::newRow("up: blocked run then a gap")
        << 2 << 6 << Rows{0, 1, 3, 4} << QList<int>{0, 1, 3, 4, 2, 5} << qsizetype(0);
    QTest::newRow("down: last two rows blocked") << 3 << 5 << Rows{3, 4} << QList<int>{0, 1, 2, 3, 4} << qsizetype(4);
    QTest::newRow("down: rows 1 and 4 of five") << 3 << 5 << Rows{1, 4} << QList<int>{0, 2, 1, 3, 4} << qsizetype(2);
    QTest::newRow("down: rows 0 and 1") << 3 << 4 << Rows{0, 1} << QList<int>{2, 0, 1, 3} << qsizetype(1);
    QTest::newRow("down: row 0") << 3 << 3 << Rows{0} << QList<int>{1, 0, 2} << qsizetype(1);
    QTest::newRow("bottom: rows 0 and 2 of five") << 4 << 5 << Rows{0, 2} << QList<int>{1, 3, 4, 0, 2} << qsizetype(4);
    QTest::newRow("bottom: already at the bottom") << 4 << 4 << Rows{2, 3} << QList<int>{0, 1, 2, 3} << qsizetype(3);
    QTest::newRow("single entry up") << 2 << 1 << Rows{0} << QList<int>{0} << qsizetype(0);
    QTest::newRow("single entry down") << 3 << 1 << Rows{0} << QList<int>{0} << qsizetype(0);
    // Tags just outside 1 to 4, and a negative one, must come back as a plan without changes
    // instead of failing.
    QTest::newRow("unknown tag 0") << 0 << 4 << Rows{1, 2} << QList<int>{0, 1, 2, 3} << qsizetype(0);
    QTest::newRow("unknown tag 5") << 5 << 4 << Rows{3} << QList<int>{0, 1, 2, 3} << qsizetype(0);
    QTest::newRow("unknown tag -1") << -1 << 4 << Rows{3} << QList<int>{0, 1, 2, 3} << qsizetype(0);
}

void tst_QueueEditing::planMove()
{
    QFETCH(int, tag);
    QFETCH(int, count);
    QFETCH(Rows, selection);
    QFETCH(QList<int>, expected);
    QFETCH(qsizetype, scrollTarget);

    const QueueEditing::MovePlan plan = QueueEditing::planMove(tag, count, selection);
    QList<int> queue = numbered(count);
    QueueEditing::applyOrder(queue, plan.order);
    QCOMPARE(queue, expected);
    QCOMPARE(plan.scrollTarget, scrollTarget);
    // The plan must report a change exactly when the order differs, so a move that is blocked
    // throughout counts as unchanged.
    QCOMPARE(plan.changed(), expected != numbered(count));

    // Holding the model to the same table is what makes it usable as the reference in the random
    // rounds.
    const StepwiseResult stepwise = stepwiseMove(tag, numbered(count), selection);
    QCOMPARE(stepwise.queue, expected);
    QCOMPARE(stepwise.scrollTarget, scrollTarget);
}

void tst_QueueEditing::planMoveAgreesWithStepwiseMoves()
{
    // A fixed seed repeats the same rounds in each run, so a failure can be reproduced.
    QRandomGenerator random(20240607);
    for (int round = 0; round < 2000; ++round) {
        const int count = 1 + int(random.bounded(12));
        Rows selection;
        // Each row is picked with a chance of one in three. Walking the rows in order yields the
        // ascending, duplicate-free selection that the stepwise form needs.
        for (int row = 0; row < count; ++row) {
            if (random.bounded(3) == 0)
                selection.append(row);
        }
        // A round that picked nothing gets one random row, so there is something to move.
        if (selection.isEmpty())
            selection.append(qsizetype(random.bounded(count)));
        // Draws 0 to 5, so the unknown tags on both sides of the four commands are compared too.
        const int tag = int(random.bounded(6));

        const QueueEditing::MovePlan plan = QueueEditing::planMove(tag, count, selection);
        QList<int> queue = numbered(count);
        QueueEditing::applyOrder(queue, plan.order);
        const StepwiseResult stepwise = stepwiseMove(tag, numbered(count), selection);
        // A failing QCOMPARE leaves the function at once, so the inputs of the round are printed
        // first; the comparison alone would not show them.
        if (queue != stepwise.queue || plan.scrollTarget != stepwise.scrollTarget) {
            qWarning() << "tag" << tag << "count" << count << "selection" << selection;
            QCOMPARE(queue, stepwise.queue);
            QCOMPARE(plan.scrollTarget, stepwise.scrollTarget);
        }
    }
}

void tst_QueueEditing::newRowsFollowTheEntries()
{
    const Rows selection{2, 4};
    const QueueEditing::MovePlan plan = QueueEditing::planMove(QueueEditing::MoveToTop, 6, selection);
    QCOMPARE(QueueEditing::newRowsOf(plan.order, selection), (Rows{0, 1}));
    // The order after the move is 2, 4, 0, 1, 3, 5, so old row 0 is now at 2 and old row 5 still
    // at 5. Row 9 does not occur in the order and maps to -1.
    QCOMPARE(QueueEditing::newRowsOf(plan.order, Rows{0, 5, 9}), (Rows{2, 5, -1}));
}

// A usable selection is ascending, has no duplicates and holds only rows from 0 to count - 1.
void tst_QueueEditing::usableSelection_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("count");
    QTest::addColumn<Rows>("expected");

    QTest::newRow("sorted already") << Rows{0, 2} << 3 << Rows{0, 2};
    QTest::newRow("unsorted with duplicates") << Rows{4, 1, 4, 0} << 5 << Rows{0, 1, 4};
    // Three entries have rows 0 to 2, so row 3 is already outside and only row 1 is left.
    QTest::newRow("beyond the queue") << Rows{1, 3, 7} << 3 << Rows{1};
    QTest::newRow("negative") << Rows{-1, 0} << 2 << Rows{0};
    QTest::newRow("empty queue") << Rows{0, 1} << 0 << Rows{};
    QTest::newRow("nothing selected") << Rows{} << 4 << Rows{};
}

void tst_QueueEditing::usableSelection()
{
    QFETCH(Rows, rows);
    QFETCH(int, count);
    QFETCH(Rows, expected);
    QCOMPARE(QueueEditing::usableSelection(rows, count), expected);
}

void tst_QueueEditing::removeRows_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("none") << 3 << Rows{} << QList<int>{0, 1, 2};
    QTest::newRow("first") << 3 << Rows{0} << QList<int>{1, 2};
    QTest::newRow("last") << 3 << Rows{2} << QList<int>{0, 1};
    // The rows name places before any removal. Removing 1 and then 3 from the shrunken list would
    // hit entry 4 instead of 3, so the expected 0, 2, 5 would not come out.
    QTest::newRow("gaps") << 6 << Rows{1, 3, 4} << QList<int>{0, 2, 5};
    QTest::newRow("all") << 4 << Rows{0, 1, 2, 3} << QList<int>{};
}

void tst_QueueEditing::removeRows()
{
    QFETCH(int, count);
    QFETCH(Rows, rows);
    QFETCH(QList<int>, expected);
    QList<int> list = numbered(count);
    QueueEditing::removeRows(list, rows);
    QCOMPARE(list, expected);
}

void tst_QueueEditing::rowsWhere()
{
    const QList<QString> codes{u"C"_s, u""_s, u"C"_s, u"P"_s, u"C"_s};
    // Matches come back as ascending row numbers. The parentheses around the expected list keep
    // its commas from being read as separate macro arguments.
    QCOMPARE(QueueEditing::rowsWhere(codes, [](const QString &code) { return code == u"C"; }), (Rows{0, 2, 4}));
    QCOMPARE(QueueEditing::rowsWhere(codes, [](const QString &code) { return code == u"F"; }), Rows{});
}

void tst_QueueEditing::wholeQueueSelected()
{
    // Every row of a long queue selected: each plan stays one pass over the queue.
    const qsizetype count = 200000;
    Rows all(count);
    std::iota(all.begin(), all.end(), qsizetype(0));
    for (int tag = 1; tag <= 4; ++tag) {
        const QueueEditing::MovePlan plan = QueueEditing::planMove(tag, count, all);
        // With all rows selected there is no other entry to pass, so none of the four commands
        // changes the order. Moving up, for instance, row 0 is blocked, then row 1 by row 0, and
        // so on to the end.
        QVERIFY(!plan.changed());
    }
    QList<int> list = numbered(count);
    QueueEditing::removeRows(list, all);
    QVERIFY(list.isEmpty());
}

// Runs the slots with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_QueueEditing)
#include "tst_queueediting.moc"
