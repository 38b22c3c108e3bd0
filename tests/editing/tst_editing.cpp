// The queue editing commands on the real window, offscreen: the buttons and keys of the form,
// the resume store on disk, and transfers against the simulated service.
#include "DevService.h"
#include "download/ResumeStore.h"
#include "StdoutCapture.h"

#include "window/FileTableModel.h"
#include "window/ViewController.h"
#include "ui_ViewController.h"

#include "controls/ZubButton.h"
#include "controls/ZubWebview.h"
#include "display/AlertPresenter.h"
#include "display/Alerts.h"
#include "download/ZubDownloader.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "queue/QueueEditing.h"
#include "shell/AppShell.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include "JoinedAlertRecorder.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Rows = QList<qsizetype>;

namespace {

using RecordingPresenter = JoinedAlertRecorder;

// A purchase of one slow file (for pausing mid-transfer) and one small one.
constexpr auto catalogue = R"JSON({
  "purchases": [
    {"vm_idx": "1001", "vv_idx": "5001", "vv_title": "편집 자료",
     "files": [
       {"vf_idx": "6001", "name": "slow.bin", "vf_title": "느린 파일.bin", "size": 6291456, "seed": 61,
        "faults": ["throttle 524288"]}
     ]},
    {"vm_idx": "1001", "vv_idx": "5002", "vv_title": "작은 자료",
     "files": [
       {"vf_idx": "6101", "name": "one.bin", "vf_title": "one.bin", "size": 1000, "seed": 71},
       {"vf_idx": "6102", "name": "two.bin", "vf_title": "two.bin", "size": 2000, "seed": 72}
     ]}
  ],
  "appver": {"macdownload_ver": "105", "macdownload_url": "{base}/clients/update.html"}
})JSON";

// The name doubles as the key in ResumeStore and, through namesOf() and namesIn(), as the identity
// of an entry in the order checks, so it depends on the index alone.
QString entryName(qsizetype i)
{
    return u"entry%1.bin"_s.arg(i);
}

// Builds a queue entry that no service knows, for tests that only edit the list. An empty stats
// means waiting; the tests also use "P" for paused, "C" for complete and "F" for failed. Title and
// file name are the same text, so a label that shows the title can be compared with entryName().
List::FileRef makeEntry(qsizetype i, const QString &stats = {})
{
    auto entry = std::make_shared<List::file>();
    entry->vm_idx = u"1"_s;
    entry->vv_idx = u"2"_s;
    entry->vf_idx = QString::number(i);
    entry->vv_title = u"목록"_s;
    entry->vf_title = entryName(i);
    entry->file_name = entryName(i);
    entry->size = 1000;
    entry->stats = stats;
    return entry;
}

// Reads the order from the queue itself and not from the table, so a move that only changed the
// display would not pass.
QStringList namesOf(const ViewController &window)
{
    QStringList names;
    for (const List::FileRef &entry : window.queue().datasources())
        names.append(entry->file_name);
    return names;
}

// Turns a list of original indexes into file names, to compare with namesOf(): {2, 0} gives
// entry2.bin, entry0.bin. Position in the list is the row expected now, the value is the row the
// entry had when fill() made it.
QStringList namesIn(const QList<int> &order)
{
    QStringList names;
    for (int i : order)
        names.append(entryName(i));
    return names;
}

// A row scrolled out of view still has a valid rectangle, only outside the viewport, so the
// intersection decides. A row that is partly in view counts as visible.
bool rowVisible(QTableView *table, qsizetype row)
{
    const QRect rect = table->visualRect(table->model()->index(int(row), 0));
    return rect.isValid() && table->viewport()->rect().intersects(rect);
}

// Hex text keeps a failed comparison readable, where the raw contents of a file of several
// megabytes would not be.
QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Hidden files are listed too, so a leftover cannot go unnoticed because of its name. A folder
// that does not exist gives an empty list, the same as an empty one.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// One simulated service and one alert recorder serve the whole run, while each test, and each data
// row of a test, builds its own window with makeWindow() and loses it in cleanup(). Most tests
// fill the queue with made-up entries through fill(); the ones about transfers use handOver() and
// wait for the service.
class tst_Editing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void moveButtons_data();
    void moveButtons();
    void moveKeys_data();
    void moveKeys();
    void selectAllAndDeleteKeys();
    void scrollTargets_data();
    void scrollTargets();
    void otherTagMovesNothing();
    void movingChoosesTheCurrentEntryAgain();
    void selectAll();
    void deleteSelected();
    void selectionAfterDelete_data();
    void selectionAfterDelete();
    void rowMenu_data();
    void rowMenu();
    void deleteRightAfterAProgressReport();
    void deleteWithEmptySelection();
    void deleteEverythingResetsTheDisplay();
    void deleteCompleted();
    void deleteCompletedWithNoneCompleted();
    void largeQueue();
    void buttonsWhileDownloading();
    void deletedPausedEntryStartsOver_data();
    void deletedPausedEntryStartsOver();

private:
    ViewController *makeWindow(qsizetype entries = 0);
    void fill(qsizetype count, const QStringList &codes = {});
    void select(const Rows &rows);
    Rows selectedRows() const;
    void handOver(const QString &vvIdx);

    DevService m_service;
    // Alerts keeps a pointer to this object, so it is declared before the window and is destroyed
    // after it.
    RecordingPresenter m_presenter;
    // Owned here; makeWindow() hands out a plain pointer that is valid until cleanup() resets this
    // one.
    std::unique_ptr<ViewController> m_window;
};

// The service's address has to be in the environment before the first window exists, so both are
// settled here, once for the whole run.
void tst_Editing::initTestCase()
{
    QVERIFY(m_service.startWithCatalog(catalogue));
    m_service.applyToEnvironment();
    Alerts::setPresenter(&m_presenter);
}

// Runs before each data row too, so alerts recorded in one row do not carry over into the next.
void tst_Editing::init()
{
    m_presenter.alerts.clear();
}

void tst_Editing::cleanup()
{
    // Partials sit in the download folder's hidden folder.
    const QString partials = ZubDownloader::partialFolderPath(DownloadQueue::downloadFolder());
    // The window goes before the folders are removed, so nothing it does while closing can leave
    // files behind for the next test.
    m_window.reset();
    QDir(partials).removeRecursively();
    // Every test starts with an empty resume store.
    QDir(ResumeStore::folderPath()).removeRecursively();
    // The saved sizes are kept in the user defaults and not in the resume folder, so removing the
    // folder alone would leave them for the next test.
    UserDefaults::standard().remove(u"savedResumeFileSizes"_s);
    UserDefaults::standard().sync();
}

// Shows a window and, for a count above zero, fills its queue with that many waiting entries. With
// the default of zero the queue is left alone, for tests that set their own codes or hand over a
// purchase. Returns null when the window is never exposed, so callers check the result before they
// use it.
ViewController *tst_Editing::makeWindow(qsizetype entries)
{
    ViewController::Options options;
    // These tests have no use for the banner, so it is not loaded.
    options.loadBanner = false;
    m_window = std::make_unique<ViewController>(options);
    m_window->resize(900, 620);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    // The styling and the update check run on the next turns of the loop.
    QTest::qWait(50);
    if (entries > 0)
        fill(entries);
    return m_window.get();
}

// Replaces the whole queue with count fresh entries. Codes are matched by index and may be fewer
// than count; the rest are waiting. fill(4, {"C", "P"}) gives complete, paused, waiting, waiting,
// and fill(0) empties the queue.
void tst_Editing::fill(qsizetype count, const QStringList &codes)
{
    QList<List::FileRef> entries;
    for (qsizetype i = 0; i < count; ++i)
        entries.append(makeEntry(i, i < codes.size() ? codes[i] : QString()));
    m_window->queue().replaceEntries(entries);
    // Replacing the entries is followed by a refresh, so that the current entry and the status
    // labels fit the new list before a test looks at them.
    m_window->queue().refresh(false);
}

// Leaves exactly these rows selected: whatever was selected before is cleared first.
void tst_Editing::select(const Rows &rows)
{
    QTableView *table = m_window->form()->tableView;
    table->clearSelection();
    m_window->selectQueueRows(rows);
}

// Callers compare the result with ascending lists, so they rely on the rows coming back in
// ascending order.
Rows tst_Editing::selectedRows() const
{
    return m_window->selectedQueueRows();
}

// Posts the same notification a handed-over purchase address leads to, within this process. The
// entries come from the service afterwards, so callers wait for the queue to fill. "5001" is the
// purchase with the one throttled file, "5002" the one with two small files.
void tst_Editing::handOver(const QString &vvIdx)
{
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {},
                                             {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, vvIdx}});
}

// In "order", the position is the row after the click and the value the row before it. Selected
// rows keep their order among themselves in each of these moves.
void tst_Editing::moveButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("count");
    QTest::addColumn<Rows>("selection");
    QTest::addColumn<QList<int>>("order");

    // Entries 2 and 4 go to the front as a block, and 0, 1, 3, 5 close up behind them.
    QTest::newRow("top: rows 2 and 4 of six")
        << u"changeTopButton"_s << 6 << Rows{2, 4} << QList<int>{2, 4, 0, 1, 3, 5};
    // Row 0 has nowhere to go and row 1 must not jump over it, so a selected block at the top
    // stays as it is.
    QTest::newRow("up: rows 0 and 1 stay") << u"changeUpButton"_s << 4 << Rows{0, 1} << QList<int>{0, 1, 2, 3};
    // A blocked row does not hold back the others: row 0 stays while entry 3 still changes places
    // with entry 2.
    QTest::newRow("up: rows 0 and 3") << u"changeUpButton"_s << 5 << Rows{0, 3} << QList<int>{0, 1, 3, 2, 4};
    // Entry 1 passes entry 0, then entry 2 passes entry 0 as well, so the block moves up by one
    // and stays together.
    QTest::newRow("up: rows 1 and 2") << u"changeUpButton"_s << 4 << Rows{1, 2} << QList<int>{1, 2, 0, 3};
    QTest::newRow("down: last two stay") << u"changeDownButton"_s << 5 << Rows{3, 4} << QList<int>{0, 1, 2, 3, 4};
    // Entry 2 passes 3 and entry 0 passes 1. The selected rows are not neighbours, so each one
    // moves by a single step on its own.
    QTest::newRow("down: rows 0 and 2") << u"changeDownButton"_s << 5 << Rows{0, 2} << QList<int>{1, 0, 3, 2, 4};
    QTest::newRow("bottom: rows 0 and 2 of five")
        << u"changeBottomButton"_s << 5 << Rows{0, 2} << QList<int>{1, 3, 4, 0, 2};
}

void tst_Editing::moveButtons()
{
    QFETCH(QString, button);
    QFETCH(int, count);
    QFETCH(Rows, selection);
    QFETCH(QList<int>, order);

    ViewController *window = makeWindow(count);
    QVERIFY(window);
    select(selection);
    // The data rows name the button by its object name, so one test body covers the four of them.
    auto *pressed = window->findChild<ZubButton *>(button);
    QVERIFY(pressed);
    // A click on a disabled button does nothing, and the rows that expect no change would then
    // pass for the wrong reason.
    QVERIFY(pressed->isEnabled());
    QTest::mouseClick(pressed, Qt::LeftButton);

    QCOMPARE(namesOf(*window), namesIn(order));
    // Row r of the table shows entry r of the queue.
    FileTableModel *model = window->tableModel();
    const int nameColumn = model->columnOf(FileTableModel::nameColumn());
    for (int row = 0; row < count; ++row)
        QCOMPARE(model->index(row, nameColumn).data().toString(), window->queue().datasources()[row]->vf_title);
    // The moved entries stay selected.
    Rows expectedSelection;
    // Finds where each selected entry went. For the bottom case with rows 0 and 2, the order {1,
    // 3, 4, 0, 2} holds them at 3 and 4, so those rows must be selected now.
    for (qsizetype row : selection)
        expectedSelection.append(order.indexOf(int(row)));
    std::sort(expectedSelection.begin(), expectedSelection.end());
    QCOMPARE(selectedRows(), expectedSelection);
    // The current entry is the first one that is not complete.
    QCOMPARE(window->queue().currentDonwloadIndex(), qsizetype(0));
    // None of these entries is complete, so the current one is simply whichever entry the move
    // left in row 0, and the label must have followed it.
    QCOMPARE(window->form()->statusFilename->text(), window->queue().datasources()[0]->vf_title);
}

// Each key with Alt does what the matching button does; the orders read as in moveButtons_data(),
// on a queue of five.
void tst_Editing::moveKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Rows>("selection");
    QTest::addColumn<QList<int>>("order");

    QTest::newRow("Alt+Home") << int(Qt::Key_Home) << Rows{3} << QList<int>{3, 0, 1, 2, 4};
    QTest::newRow("Alt+Up") << int(Qt::Key_Up) << Rows{3} << QList<int>{0, 1, 3, 2, 4};
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << Rows{1} << QList<int>{0, 2, 1, 3, 4};
    QTest::newRow("Alt+End") << int(Qt::Key_End) << Rows{1} << QList<int>{0, 2, 3, 4, 1};
}

void tst_Editing::moveKeys()
{
    QFETCH(int, key);
    QFETCH(Rows, selection);
    QFETCH(QList<int>, order);

    ViewController *window = makeWindow(5);
    QVERIFY(window);
    window->activateWindow();
    // Keys go to the focused widget of the active window, so the test waits for activation before
    // it sets the focus.
    QVERIFY(QTest::qWaitForWindowActive(window));
    select(selection);
    window->form()->tableView->setFocus();
    QTest::keyClick(window->form()->tableView, Qt::Key(key), Qt::AltModifier);
    QCOMPARE(namesOf(*window), namesIn(order));

    // Twice in a row: the selection followed the entry.
    if (key == Qt::Key_Up) {
        // Entry 3 is now in row 2. A second press brings it to row 1, giving 0, 3, 1, 2, 4; had
        // the selection stayed on row 3, entry 2 would have moved instead.
        QTest::keyClick(window->form()->tableView, Qt::Key(key), Qt::AltModifier);
        QCOMPARE(namesOf(*window), namesIn({0, 3, 1, 2, 4}));
    }
}

void tst_Editing::selectAllAndDeleteKeys()
{
    ViewController *window = makeWindow(4);
    QVERIFY(window);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->form()->tableView->setFocus();
    QTest::keyClick(window->form()->tableView, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selectedRows(), (Rows{0, 1, 2, 3}));
    select({1, 2});
    QTest::keyClick(window->form()->tableView, Qt::Key_Delete);
    QCOMPARE(namesOf(*window), namesIn({0, 3}));
}

// The target is the row that must be in view after the command, counted in the new order. Each
// case starts from the end of the list that keeps the target out of sight.
void tst_Editing::scrollTargets_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("startAtBottom");
    QTest::addColumn<Rows>("selection");
    QTest::addColumn<qsizetype>("target");

    // The last row of the 400 that scrollTargets() creates.
    const qsizetype last = 399;
    QTest::newRow("top scrolls to row 0") << 1 << true << Rows{350, 390} << qsizetype(0);
    // Row 300 moves to 299, and the view follows that first selected row, not the second one.
    QTest::newRow("up: first selected moves") << 2 << false << Rows{300, 310} << qsizetype(299);
    // Entry 380 does move, but the view goes to the first selected row, which is blocked at 0.
    QTest::newRow("up: first selected blocked") << 2 << true << Rows{0, 380} << qsizetype(0);
    QTest::newRow("up: rows 0 and 1 blocked") << 2 << true << Rows{0, 1} << qsizetype(0);
    // Rows 200 and 210 become 201 and 211; the one nearer the top is shown.
    QTest::newRow("down: highest moved row") << 3 << false << Rows{200, 210} << qsizetype(201);
    QTest::newRow("down: last rows blocked") << 3 << false << Rows{398, 399} << last;
    QTest::newRow("bottom scrolls to the last row") << 4 << false << Rows{0, 5} << last;
    // Tag 8 is no move at all, yet the view still goes to the top.
    QTest::newRow("other tag scrolls to row 0") << 8 << true << Rows{390} << qsizetype(0);
}

void tst_Editing::scrollTargets()
{
    QFETCH(int, tag);
    QFETCH(bool, startAtBottom);
    QFETCH(Rows, selection);
    QFETCH(qsizetype, target);

    ViewController *window = makeWindow(400);
    QVERIFY(window);
    QTableView *table = window->form()->tableView;
    // Selecting comes before scrolling, because selecting a row may itself move the view.
    select(selection);
    if (startAtBottom)
        table->scrollToBottom();
    else
        table->scrollToTop();
    // Without this the check at the end could pass with no scrolling having taken place.
    QVERIFY(!rowVisible(table, target));

    window->onClickedChangeListPosButton(tag);
    QVERIFY(rowVisible(table, target));
}

void tst_Editing::otherTagMovesNothing()
{
    ViewController *window = makeWindow(4);
    QVERIFY(window);
    select({1, 3});
    // A marker text: if it is still there afterwards, the label was not written.
    window->form()->statusFilecount->setText(u"stale"_s);
    // The values next to the valid tags 1 to 4 on both sides, a negative one and a large one.
    for (int tag : {0, 5, -1, 100})
        window->onClickedChangeListPosButton(tag);
    QCOMPARE(namesOf(*window), namesIn({0, 1, 2, 3}));
    // The status was still refreshed.
    QCOMPARE(window->form()->statusFilecount->text(), u"0/4"_s);
}

void tst_Editing::movingChoosesTheCurrentEntryAgain()
{
    ViewController *window = makeWindow();
    QVERIFY(window);
    fill(4, {u"C"_s, u"P"_s, QString(), QString()});
    // The size is stored before the refresh, so the refresh already finds the paused entry's
    // progress.
    ResumeStore::setSavedSize(entryName(1), u"400"_s);
    window->queue().refresh(false);
    // Entry 0 is complete and is passed over, which makes the paused entry 1 the first one left to
    // transfer.
    QCOMPARE(window->queue().currentDonwloadIndex(), qsizetype(1));

    // A waiting entry moved above the paused one becomes the one the next start transfers.
    select({3});
    QTest::mouseClick(window->form()->changeTopButton, Qt::LeftButton);
    QCOMPARE(namesOf(*window), namesIn({3, 0, 1, 2}));
    QCOMPARE(window->queue().currentDonwloadIndex(), qsizetype(0));
    QCOMPARE(window->form()->statusFilename->text(), entryName(3));
    // The paused entry keeps its code and its resume state; nothing started.
    QCOMPARE(window->queue().datasources()[2]->stats, u"P"_s);
    QCOMPARE(ResumeStore::savedSize(entryName(1)), std::optional<QString>(u"400"_s));
    QVERIFY(!window->queue().isDownloading());
    // One complete entry out of four: moving does not change the count.
    QCOMPARE(window->form()->statusFilecount->text(), u"1/4"_s);
}

void tst_Editing::selectAll()
{
    ViewController *window = makeWindow(7);
    QVERIFY(window);
    QTest::mouseClick(window->form()->selectallButton, Qt::LeftButton);
    QCOMPARE(selectedRows(), (Rows{0, 1, 2, 3, 4, 5, 6}));
}

void tst_Editing::deleteSelected()
{
    ViewController *window = makeWindow();
    QVERIFY(window);
    // The selection will cover a complete and two paused entries; a waiting and a failed one stay
    // behind to show that their resume state is left alone.
    fill(5, {u"C"_s, u"P"_s, QString(), u"P"_s, u"F"_s});
    // Every entry gets resume data and a size whatever its code, so the cleaning up is seen to
    // follow the selection and not the code.
    for (int i = 0; i < 5; ++i) {
        ResumeStore::save(entryName(i), QByteArray("resume-") + QByteArray::number(i));
        ResumeStore::setSavedSize(entryName(i), QString::number(100 * i));
    }
    // The completed entry's placed file.
    const QString placed = DownloadQueue::targetPath(*window->queue().datasources()[0]);
    QVERIFY(QDir().mkpath(QFileInfo(placed).absolutePath()));
    QFile file(placed);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("placed bytes");
    file.close();

    select({0, 1, 3});
    QTest::mouseClick(window->form()->deleteButton, Qt::LeftButton);

    QCOMPARE(namesOf(*window), namesIn({2, 4}));
    for (int i : {0, 1, 3}) {
        QVERIFY2(!QFile::exists(ResumeStore::filePath(entryName(i))), qPrintable(entryName(i)));
        QCOMPARE(ResumeStore::savedSize(entryName(i)), std::nullopt);
    }
    for (int i : {2, 4}) {
        QVERIFY(QFile::exists(ResumeStore::filePath(entryName(i))));
        QCOMPARE(ResumeStore::savedSize(entryName(i)), std::optional<QString>(QString::number(100 * i)));
    }
    // Placed files are never deleted.
    QVERIFY(QFile::exists(placed));
    QCOMPARE(window->tableModel()->rowCount(), 2);
    QCOMPARE(window->queue().currentDonwloadIndex(), qsizetype(0));
    // The complete entry was among the deleted ones, so the count falls to none of two.
    QCOMPARE(window->form()->statusFilecount->text(), u"0/2"_s);
}

// The row selected afterwards is the first deleted row, or the new last row if the list has become
// too short for that. -1 stands for no selection.
void tst_Editing::selectionAfterDelete_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<Rows>("selection");
    QTest::addColumn<QList<int>>("left");
    QTest::addColumn<qsizetype>("selected");

    // Entries 0, 2, 4 remain, so row 1 now holds entry 2, the one that followed the first deleted
    // row.
    QTest::newRow("rows 1 and 3 of five: the row now at 1") << 5 << Rows{1, 3} << QList<int>{0, 2, 4} << qsizetype(1);
    QTest::newRow("the last row: the new last row") << 4 << Rows{3} << QList<int>{0, 1, 2} << qsizetype(2);
    QTest::newRow("a run at the end: the new last row") << 5 << Rows{2, 3, 4} << QList<int>{0, 1} << qsizetype(1);
    QTest::newRow("row 0: the row now at 0") << 3 << Rows{0} << QList<int>{1, 2} << qsizetype(0);
    QTest::newRow("every row: nothing") << 3 << Rows{0, 1, 2} << QList<int>{} << qsizetype(-1);
}

void tst_Editing::selectionAfterDelete()
{
    QFETCH(int, count);
    QFETCH(Rows, selection);
    QFETCH(QList<int>, left);
    QFETCH(qsizetype, selected);

    ViewController *window = makeWindow(count);
    QVERIFY(window);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTableView *table = window->form()->tableView;
    table->setFocus();
    select(selection);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(namesOf(*window), namesIn(left));
    if (selected < 0) {
        QCOMPARE(selectedRows(), Rows{});
        return;
    }
    QCOMPARE(selectedRows(), Rows{selected});
    // Arrow keys start from the current index and not from the selection, so both have to be on
    // the same row.
    QCOMPARE(table->currentIndex().row(), int(selected));

    // The keys go on from there: Up selects the row above (or stays at the top), and the next
    // Delete removes that row only.
    QTest::keyClick(table, Qt::Key_Up);
    // With row 2 selected, Up goes to row 1; with row 0 selected it stays there, hence the lower
    // limit of 0.
    const qsizetype above = std::max<qsizetype>(0, selected - 1);
    QCOMPARE(selectedRows(), Rows{above});
    QTest::keyClick(table, Qt::Key_Delete);
    QList<int> after = left;
    // The second delete takes one row out of what was left: from {0, 1, 2} with row 1 selected,
    // {0, 2} remains.
    after.removeAt(above);
    QCOMPARE(namesOf(*window), namesIn(after));
}

// Retrying is offered for entries that failed or were paused, opening the folder only for a placed
// one, and deleting in each of the four states.
void tst_Editing::rowMenu_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<bool>>("enabled"); // 다시 시도, 폴더 열기, 삭제

    QTest::newRow("failed") << u"F"_s << QList<bool>{true, false, true};
    QTest::newRow("paused") << u"P"_s << QList<bool>{true, false, true};
    QTest::newRow("placed") << u"C"_s << QList<bool>{false, true, true};
    QTest::newRow("waiting") << QString() << QList<bool>{false, false, true};
}

void tst_Editing::rowMenu()
{
    QFETCH(QString, code);
    QFETCH(QList<bool>, enabled);

    ViewController *window = makeWindow();
    QVERIFY(window);
    // The entry under test sits between two complete ones, so a menu that acted on a neighbouring
    // row would show in its enabled actions or in the names left.
    fill(3, {u"C"_s, code, u"C"_s});
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTableView *table = window->form()->tableView;
    table->setFocus();
    select({1});
    // The keyboard's menu key, as the platform hands it on: it opens on the current row.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), table->mapToGlobal(QPoint()));
    QApplication::sendEvent(table, &menuKey);
    QMenu *menu = nullptr;
    // The menu may open only on a later turn of the event loop, so the lookup is repeated inside
    // the condition until it exists and is visible.
    QTRY_VERIFY((menu = window->findChild<QMenu *>(u"rowMenu"_s)) && menu->isVisible());
    QList<QAction *> actions;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            actions.append(action);
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), u"다시 시도"_s);
    QCOMPARE(actions[1]->text(), u"폴더 열기"_s);
    QCOMPARE(actions[2]->text(), u"삭제"_s);
    QCOMPARE((QList<bool>{actions[0]->isEnabled(), actions[1]->isEnabled(), actions[2]->isEnabled()}), enabled);

    if (enabled[0]) {
        // 다시 시도 asks for that entry's address at once.
        QSignalSpy requested(&window->queue(), &DownloadQueue::downloadAddressRequested);
        actions[0]->trigger();
        // There is no waiting here: the request has to be emitted before trigger() returns. Its
        // first argument is the file name.
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toString(), entryName(1));
    } else {
        // 삭제 deletes the row it was opened on, nothing else.
        actions[2]->trigger();
        QCOMPARE(namesOf(*window), namesIn({0, 2}));
    }
    menu->close();
}

void tst_Editing::deleteRightAfterAProgressReport()
{
    // A delete that follows a progress report at once must not see its size come back later.
    ViewController *window = makeWindow(3);
    QVERIFY(window);
    for (int round = 0; round < 20; ++round) {
        // The test gives the event loop no turn between the report and the delete, so a size whose
        // writing was put off would still be pending when the entry goes. The reported count runs
        // from 500 to 519 over the rounds.
        window->queue().applyProgress(entryName(1), 1000, 500 + round, 1000);
        select({1});
        window->onClickedDeleteButton();
        QCOMPARE(ResumeStore::savedSize(entryName(1)), std::nullopt);
        // The delete took entry 1 out of the queue, so the next round needs the three entries
        // again.
        fill(3);
    }
}

void tst_Editing::deleteWithEmptySelection()
{
    ViewController *window = makeWindow(3);
    QVERIFY(window);
    window->form()->tableView->clearSelection();
    window->form()->statusFilecount->setText(u"stale"_s);
    // Created after the queue was filled, so it counts only what the delete causes.
    QSignalSpy resets(window->tableModel(), &QAbstractItemModel::modelReset);
    QTest::mouseClick(window->form()->deleteButton, Qt::LeftButton);
    QCOMPARE(namesOf(*window), namesIn({0, 1, 2}));
    // Still reloaded and refreshed.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(window->form()->statusFilecount->text(), u"0/3"_s);
}

void tst_Editing::deleteEverythingResetsTheDisplay()
{
    ViewController *window = makeWindow(3);
    QVERIFY(window);
    // Speed and time are filled in by hand, since no transfer runs that could leave values for the
    // reset to clear.
    window->form()->statusSpeed->setText(u"1.00 KB/S"_s);
    window->form()->statusRemaintime->setText(u"00:01:00"_s);
    QTest::mouseClick(window->form()->selectallButton, Qt::LeftButton);
    QTest::mouseClick(window->form()->deleteButton, Qt::LeftButton);

    QVERIFY(window->queue().datasources().isEmpty());
    QCOMPARE(window->tableModel()->rowCount(), 0);
    const Ui::ViewController *form = window->form();
    QCOMPARE(form->statusFilename->text(), QString());
    QCOMPARE(form->statusFilecount->text(), u"-/-"_s);
    QCOMPARE(form->statusSpeed->text(), u"- KB/S"_s);
    QCOMPARE(form->statusRemaintime->text(), u"00:00:00"_s);
    QCOMPARE(form->statusCurrent->text(), QString());
    QCOMPARE(form->statusAll->text(), QString());
    QCOMPARE(form->progressCurrent->doubleValue(), 0.0);
    QCOMPARE(form->progressAll->doubleValue(), 0.0);
    // -1 means that there is no current entry, which only an empty queue or one without unfinished
    // entries can explain here.
    QCOMPARE(window->queue().currentDonwloadIndex(), qsizetype(-1));
}

void tst_Editing::deleteCompleted()
{
    ViewController *window = makeWindow();
    QVERIFY(window);
    fill(5, {u"C"_s, QString(), u"C"_s, u"P"_s, u"C"_s});
    ResumeStore::setSavedSize(entryName(3), u"250"_s);
    // Paths are collected before the delete, while the entries can still be looked up. Each QFile
    // closes at the end of its turn of the loop, which writes its bytes out.
    QStringList placed;
    for (int i : {0, 2, 4}) {
        const QString path = DownloadQueue::targetPath(*window->queue().datasources()[i]);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("done");
        placed.append(path);
    }
    QTest::mouseClick(window->form()->deletecompleteButton, Qt::LeftButton);

    // What stays is the waiting and the paused entry, in their old order.
    QCOMPARE(namesOf(*window), namesIn({1, 3}));
    for (const QString &path : placed)
        QVERIFY2(QFile::exists(path), qPrintable(path));
    QCOMPARE(ResumeStore::savedSize(entryName(3)), std::optional<QString>(u"250"_s));
    QCOMPARE(window->form()->statusFilecount->text(), u"0/2"_s);
    QCOMPARE(window->queue().currentDonwloadIndex(), qsizetype(0));
}

// Unlike a delete with an empty selection, which still reloads the table and refreshes the status,
// this command leaves both untouched when it finds nothing to remove.
void tst_Editing::deleteCompletedWithNoneCompleted()
{
    ViewController *window = makeWindow();
    QVERIFY(window);
    fill(3, {QString(), u"P"_s, u"F"_s});
    window->form()->statusFilecount->setText(u"stale"_s);
    // The three spies cover a reload, a reordering and changed cells, so a needless repaint is
    // noticed even if the names stay the same.
    QSignalSpy resets(window->tableModel(), &QAbstractItemModel::modelReset);
    QSignalSpy layouts(window->tableModel(), &QAbstractItemModel::layoutChanged);
    QSignalSpy changes(window->tableModel(), &QAbstractItemModel::dataChanged);
    QTest::mouseClick(window->form()->deletecompleteButton, Qt::LeftButton);
    // Gives updates that were queued for later the chance to arrive before the signals are
    // counted.
    QCoreApplication::processEvents();

    QCOMPARE(namesOf(*window), namesIn({0, 1, 2}));
    QCOMPARE(resets.count(), 0);
    QCOMPARE(layouts.count(), 0);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(window->form()->statusFilecount->text(), u"stale"_s);

    // An empty queue: nothing either.
    fill(0);
    // fill(0) has refreshed the label, so the marker has to be set again.
    window->form()->statusFilecount->setText(u"stale"_s);
    window->onClickedDeleteForCompleteButton();
    QCOMPARE(window->form()->statusFilecount->text(), u"stale"_s);
}

void tst_Editing::largeQueue()
{
    // 10,000 entries, every one selected: each command is one pass, not one per row.
    ViewController *window = makeWindow(10000);
    QVERIFY(window);
    // Every second row makes 5000 separate ranges, the most a selection of this queue can be
    // broken into.
    Rows odd;
    for (qsizetype row = 1; row < 10000; row += 2)
        odd.append(row);
    select(odd);
    QTest::mouseClick(window->form()->changeTopButton, Qt::LeftButton);
    QCOMPARE(window->queue().datasources()[0]->file_name, entryName(1));
    // The odd entries 1, 3, ... 9999 now take rows 0 to 4999, and the even ones start with entry 0
    // in row 5000.
    QCOMPARE(window->queue().datasources()[4999]->file_name, entryName(9999));
    QCOMPARE(window->queue().datasources()[5000]->file_name, entryName(0));
    QCOMPARE(selectedRows().size(), qsizetype(5000));
    QCOMPARE(selectedRows().back(), qsizetype(4999));

    QTest::mouseClick(window->form()->changeDownButton, Qt::LeftButton);
    // The selected block of 5000 rows moves down by one, so the entry just below it, entry 0,
    // comes up to row 0 and entry 1 is in row 1.
    QCOMPARE(window->queue().datasources()[0]->file_name, entryName(0));
    QCOMPARE(window->queue().datasources()[1]->file_name, entryName(1));

    QTest::mouseClick(window->form()->selectallButton, Qt::LeftButton);
    QTest::mouseClick(window->form()->changeBottomButton, Qt::LeftButton);
    // With every row selected there is nothing to move past; the check is that no entry is lost or
    // doubled.
    QCOMPARE(window->queue().datasources().size(), qsizetype(10000));
    QTest::mouseClick(window->form()->deleteButton, Qt::LeftButton);
    QVERIFY(window->queue().datasources().isEmpty());
    QCOMPARE(window->form()->statusFilecount->text(), u"-/-"_s);
}

void tst_Editing::buttonsWhileDownloading()
{
    ViewController *window = makeWindow();
    QVERIFY(window);
    // Connected before the purchase is handed over, so that no report can come before the spy.
    QSignalSpy progress(&window->queue(), &DownloadQueue::progressApplied);
    handOver(u"5001"_s);
    QTRY_COMPARE_WITH_TIMEOUT(window->queue().datasources().size(), qsizetype(1), 10000);
    // A report shows that bytes are moving; the file is throttled, so the transfer is still
    // running for the checks that follow.
    QVERIFY(progress.wait(15000));
    QVERIFY(window->queue().isDownloading());

    const Ui::ViewController *form = window->form();
    // The casts give the list a single pointer type, which the loop needs in order to deduce its
    // elements.
    for (QPushButton *button :
         {static_cast<QPushButton *>(form->changeTopButton), static_cast<QPushButton *>(form->changeUpButton),
          static_cast<QPushButton *>(form->changeDownButton), static_cast<QPushButton *>(form->changeBottomButton),
          static_cast<QPushButton *>(form->selectallButton), static_cast<QPushButton *>(form->deleteButton),
          static_cast<QPushButton *>(form->deletecompleteButton)})
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(form->savePathButton->isEnabled());

    // Called directly (as a key would), the commands change nothing either.
    select({0});
    // Clicks on the disabled buttons would not reach these handlers, so they are called directly
    // to show that they hold back by themselves.
    window->onClickedDeleteButton();
    window->onClickedChangeListPosButton(QueueEditing::MoveToBottom);
    window->onClickedDeleteForCompleteButton();
    QCOMPARE(window->queue().datasources().size(), qsizetype(1));

    QSignalSpy status(&window->queue(), &DownloadQueue::downloadStatusHandled);
    // While a transfer runs, this same button pauses it.
    QTest::mouseClick(form->startButton, Qt::LeftButton);
    QVERIFY(status.wait(15000));
    QCOMPARE(status.last().at(1).toString(), u"pause"_s);
    for (QPushButton *button :
         {static_cast<QPushButton *>(form->changeTopButton), static_cast<QPushButton *>(form->deleteButton)})
        QVERIFY(button->isEnabled());
}

// The delete can come once the pause is finished and its resume data saved, or while the pause is
// still under way and its report arrives for an entry that is gone.
void tst_Editing::deletedPausedEntryStartsOver_data()
{
    QTest::addColumn<bool>("beforeThePauseReport");
    QTest::newRow("after the pause report") << false;
    QTest::newRow("before the pause report") << true;
}

void tst_Editing::deletedPausedEntryStartsOver()
{
    QFETCH(bool, beforeThePauseReport);
    // The end of this test clears the throttle, so it is set again for the second data row.
    QVERIFY(m_service.command(u"fault slow.bin throttle 524288"_s));
    ViewController *window = makeWindow();
    QVERIFY(window);
    const QString partials = ZubDownloader::partialFolderPath(DownloadQueue::downloadFolder());

    QSignalSpy progress(&window->queue(), &DownloadQueue::progressApplied);
    QSignalSpy status(&window->queue(), &DownloadQueue::downloadStatusHandled);
    handOver(u"5001"_s);
    QTRY_COMPARE_WITH_TIMEOUT(window->queue().datasources().size(), qsizetype(1), 10000);
    QVERIFY(progress.wait(15000));
    // Waits until a size has been saved, so that there is something for the delete to remove.
    QTRY_VERIFY_WITH_TIMEOUT(ResumeStore::savedSize(u"slow.bin"_s).has_value(), 10000);

    QTest::mouseClick(window->form()->startButton, Qt::LeftButton); // pause
    if (!beforeThePauseReport) {
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 15000);
        QCOMPARE(status.last().at(1).toString(), u"pause"_s);
        QCOMPARE(window->queue().datasources()[0]->stats, u"P"_s);
        QVERIFY(QFile::exists(ResumeStore::filePath(u"slow.bin"_s)));
    } else {
        // Makes sure the pause has not been reported yet; otherwise this row would repeat the
        // other one.
        QCOMPARE(status.count(), 0);
    }
    QVERIFY(window->form()->deleteButton->isEnabled());

    select({0});
    QTest::mouseClick(window->form()->deleteButton, Qt::LeftButton);
    QVERIFY(window->queue().datasources().isEmpty());
    if (beforeThePauseReport) {
        // The late report still comes and still says pause. The checks after it show that it does
        // not bring back the resume data of the deleted entry.
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 15000);
        QCOMPARE(status.last().at(1).toString(), u"pause"_s);
    }
    QVERIFY(!QFile::exists(ResumeStore::filePath(u"slow.bin"_s)));
    QCOMPARE(ResumeStore::savedSize(u"slow.bin"_s), std::nullopt);
    // Partial files may go a moment after the delete returns, so this check is given time, unlike
    // the two before it.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(partials), QStringList(), 5000);

    // Queued again: waiting, not paused, and the transfer starts from the first byte.
    QVERIFY(m_service.command(u"fault slow.bin clear"_s));
    m_service.clearRequests();
    // Capturing starts here, so only the output of the second transfer is searched for a resumed
    // download.
    StdoutCapture output;
    // Drops the pause report, so that a count of 1 below means the end of the new transfer.
    status.clear();
    handOver(u"5001"_s);
    QTRY_COMPARE_WITH_TIMEOUT(window->queue().datasources().size(), qsizetype(1), 10000);
    QVERIFY(window->queue().datasources()[0]->stats != u"P"_s);
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 30000);
    QCOMPARE(status.last().at(1).toString(), u"success"_s);
    QCOMPARE(window->queue().datasources()[0]->stats, u"C"_s);

    // The cut-off request of the first transfer may be logged after the clear, in any order:
    // no request asks for a range, and one sends the whole file.
    const QStringList fileLines = m_service.requests().filter(u"/slow.bin "_s);
    // Each logged request for the file must carry "range=-", that is, no range. A transfer resumed
    // from a partial would show "range=bytes=" with an offset.
    QVERIFY2(fileLines.filter(u"range=- "_s).size() == fileLines.size(), qPrintable(fileLines.join(u'\n')));
    // 6291456 is the full size in the catalogue: one answer with status 200 must have sent the
    // file from start to end.
    QVERIFY2(!fileLines.filter(QRegularExpression(u"range=- .* sent=6291456 status=200"_s)).isEmpty(),
             qPrintable(fileLines.join(u'\n')));
    QVERIFY(!output.text().contains(u"Item resumed download with"_s));

    QFile placed(DownloadQueue::targetPath(*window->queue().datasources()[0]));
    QVERIFY(placed.open(QIODevice::ReadOnly));
    // The right size alone would not show old bytes mixed in with new ones, so the contents are
    // compared with what the service serves.
    QCOMPARE(sha256(placed.readAll()), sha256(m_service.expectedBody(u"slow.bin"_s)));
    placed.close();
    // cleanup() does not touch placed files, and the next data row places its file under the same
    // name.
    QFile::remove(placed.fileName());
}

// Written out instead of using the QTest macro because the web view's environment has to be
// prepared before QApplication is constructed. The test object is declared after the application
// and so is destroyed before it, as its widgets require.
int main(int argc, char **argv)
{
    ZubWebview::prepareEnvironment();
    QApplication app(argc, argv);
    tst_Editing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editing.moc"
