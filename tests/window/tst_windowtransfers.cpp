// The download window against the simulated service: purchases handed over by notification,
// downloaded through the real manager and placed in the download folder, with pauses, dropped
// connections, refused requests and a quit in the middle of a transfer.
#include "WindowTestKit.h"
#include "download/ResumeStore.h"

#include "DevService.h"

#include "controls/ZubButton.h"
#include "download/ZubDownloader.h"
#include "platform/NotificationCenter.h"
#include "platform/SearchPaths.h"
#include "shell/AppShell.h"
#include "window/FileTableModel.h"
#include "window/ViewController.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Posts the same notification a purchase hand-over uses, with vm_idx fixed at 1001, so the vv_idx
// alone chooses the purchase. Nothing is awaited here: each test waits for the list, a status or
// an alert afterwards, and has to create its signal spies before this call.
void handOver(const QString &vvIdx)
{
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {},
                                             {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, vvIdx}});
}

// The count is compared first because an empty queue would pass the loop without a single check,
// and a test would go on before its list had arrived. The idle check at the end keeps callers from
// reading the final labels and button texts while the queue is still busy.
bool allComplete(const ViewController &w, qsizetype count)
{
    if (w.queue().datasources().size() != count)
        return false;
    for (const List::FileRef &entry : w.queue().datasources())
        if (entry->stats != u"C")
            return false;
    return !w.queue().isDownloading();
}

// Looks an entry up by file_name, the identifier the service uses, which can differ from the name
// on disk: gamma.bin is placed as "gamma 50%.dat". Gives a null reference when there is no match,
// so callers that dereference the result directly must first have waited until the list is in the
// queue.
List::FileRef entryNamed(const ViewController &w, const QString &fileName)
{
    for (const List::FileRef &entry : w.queue().datasources())
        if (entry->file_name == fileName)
            return entry;
    return {};
}

} // namespace

// The service is started once and shared by all tests, while the window, the alert recorder and
// the termination count are renewed for each. A fault set on the service therefore outlives the
// test that set it unless cleanup() clears it.
class TestWindowTransfers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void purchaseDownloadsEveryFile();
    void hostileTitlesStayInsideTheFolder();
    void emptyFileCompletes();
    void pauseThenStartResumes();
    void startWhileStoppingWaitsForThePause();
    void droppedConnectionsAreRetriedAndResume();
    void stopAndQuitStoresResumeData();
    void refusedAddressRequestAlertsAndWaits();
    void failedAddressRequestAlertsOnceAndStartAsksAgain_data();
    void failedAddressRequestAlertsOnceAndStartAsksAgain();
    void serverErrorIsRetriedThenFails();
    void failedFileNeverHoldsTheRest();
    void pendingRetryShowsOnTheRowAndPauseCancelsIt();
    void blockedPlacingKeepsTheFileForAStart();
    void tooLittleRoomAsksForNothing();
    void filesOnDiskAreQueuedComplete();
    void addressAskedAheadFollowsTheQueue();

private:
    // True once the spy holds a report of this status for this identifier. Calls recorded before
    // the wait count too, so a status that comes between an action and the wait is not missed, but
    // a repeated status cannot be told from its first occurrence.
    bool waitForStatus(QSignalSpy &spy, const QString &identifier, const QString &status, int timeoutMs = 60000);

    DevService m_service;
    // Belongs to the test rather than the window, so alerts from a window that is destroyed and
    // rebuilt within one test add up in the same list.
    std::unique_ptr<RecordingAlertPresenter> m_alerts;
    std::unique_ptr<ViewController> m_window;
    // Its address goes to the window made in init(), and stopAndQuitStoresResumeData expects it to
    // count terminations.
    int m_terminated = 0;
};

void TestWindowTransfers::initTestCase()
{
    QVERIFY(m_service.start());
    // Must come before the first window is made in init(), which is why it is done here and not in
    // the tests.
    m_service.applyToEnvironment();
}

void TestWindowTransfers::init()
{
    // Cleaned before the window is built, because a new window already looks at what lies on disk:
    // blockedPlacingKeepsTheFileForAStart relies on leftovers being sorted out during
    // construction.
    WindowTestKit::cleanState();
    m_service.clearRequests();
    m_alerts = std::make_unique<RecordingAlertPresenter>();
    m_terminated = 0;
    m_window = WindowTestKit::window(&m_terminated, 5);
}

void TestWindowTransfers::cleanup()
{
    // The window goes first and pending events are run while the alert recorder still exists; only
    // then is the recorder released.
    m_window.reset();
    QCoreApplication::processEvents();
    m_alerts.reset();
    // Faults are cleared here and not only in the tests, since a failed check returns early and
    // would leave its fault to the next test. A test that puts a fault on another file has to add
    // that name to the list.
    for (const char *name : {"alpha.bin", "beta.bin", "gamma.bin"})
        QVERIFY(m_service.command(u"fault %1 clear"_s.arg(QLatin1String(name))));
    QVERIFY(m_service.command(u"api buy_action_mac.php clear"_s));
}

bool TestWindowTransfers::waitForStatus(QSignalSpy &spy, const QString &identifier, const QString &status,
                                        int timeoutMs)
{
    return WindowTestKit::waitFor(
        [&] {
            // Each recorded call is a list of the signal's arguments: the identifier first, then
            // the status.
            for (const QList<QVariant> &call : spy)
                if (call.at(0).toString() == identifier && call.at(1).toString() == status)
                    return true;
            return false;
        },
        timeoutMs);
}

void TestWindowTransfers::purchaseDownloadsEveryFile()
{
    ViewController &w = *m_window;
    handOver(u"2002"_s);
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }, 60000));
    // Going through a const view keeps the loop from detaching the shared list.
    for (const List::FileRef &entry : std::as_const(w.queue().datasources())) {
        const QString path = DownloadQueue::targetPath(*entry);
        QVERIFY2(path.startsWith(AppShell::defaultDownloadFolderPath() + u"테스트 자료/"_s), qPrintable(path));
        QCOMPARE(WindowTestKit::readFile(path), m_service.expectedBody(entry->file_name));
        // No saved size may remain for a finished file; otherwise a later download of the same
        // identifier could take itself for a resumed one.
        QVERIFY(!ResumeStore::savedSize(entry->file_name));
    }
    // The percent sign in the name has to reach the disk as it is, neither decoded nor taken for a
    // placeholder.
    QVERIFY(QFileInfo::exists(AppShell::defaultDownloadFolderPath() + u"테스트 자료/gamma 50%.dat"_s));
    // With every entry complete there is no current row, which the queue reports as -1.
    QCOMPARE(w.queue().currentDonwloadIndex(), qsizetype(-1));
    QCOMPARE(w.findChild<ZubButton *>(u"startButton"_s)->text(), u" 다운로드"_s);
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), u"3/3"_s);
    QCOMPARE(WindowTestKit::bar(w, "progressAll"), 100.0);
    QCOMPARE(WindowTestKit::label(w, "statusAll"), u"4.00MB / 4.00MB (100%)"_s);
    // One address request per file, and nothing left staged.
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 3);
    QVERIFY(m_alerts->alerts.isEmpty());
    const QStringList staged = QDir(SearchPaths::cachesDirectory()).entryList(QDir::Files);
    QVERIFY2(staged.isEmpty(), qPrintable(staged.join(u',')));
}

// Slashes in the titles become folder levels below the download folder. The path rules themselves
// are checked row by row in TestWindowParts::targetPaths; here the whole route from the hand-over
// to the placed file is run.
void TestWindowTransfers::hostileTitlesStayInsideTheFolder()
{
    ViewController &w = *m_window;
    handOver(u"2003"_s);
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 2); }, 60000));
    const QString folder = AppShell::defaultDownloadFolderPath();
    QCOMPARE(WindowTestKit::readFile(folder + u"위험/자료/delta.txt"_s), m_service.expectedBody(u"delta.bin"_s));
    QCOMPARE(WindowTestKit::readFile(folder + u"위험/자료/sub/dir/epsilon.txt"_s),
             m_service.expectedBody(u"epsilon.bin"_s));
    // Nothing of the purchase lies anywhere else in the home folder.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // Hidden files are included, and names are matched by their ending, so a stray copy with
    // something in front of its name is found as well.
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u"delta.txt"_s) || path.endsWith(u"epsilon.txt"_s))
            QVERIFY2(path.startsWith(folder), qPrintable(path));
    }
}

// A file of no bytes must still reach "C" and be created on disk. The total is zero too, so the
// summary has to show 0% instead of dividing by it, even though everything is complete.
void TestWindowTransfers::emptyFileCompletes()
{
    ViewController &w = *m_window;
    handOver(u"2004"_s);
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 1); }, 60000));
    const QFileInfo placed(AppShell::defaultDownloadFolderPath() + u"빈 파일/empty.txt"_s);
    QVERIFY(placed.isFile());
    QCOMPARE(placed.size(), qint64(0));
    QCOMPARE(WindowTestKit::label(w, "statusAll"), u"0.00MB / 0.00MB (0%)"_s);
}

void TestWindowTransfers::pauseThenStartResumes()
{
    ViewController &w = *m_window;
    // Slowed down so that gamma is still being transferred when the button is pressed; at full
    // speed it could finish first and there would be nothing to pause.
    QVERIFY(m_service.command(u"fault gamma.bin throttle 262144"_s));
    QSignalSpy progress(&w.queue(), &DownloadQueue::progressApplied);
    QSignalSpy status(&w.queue(), &DownloadQueue::downloadStatusHandled);
    handOver(u"2002"_s);
    // progressApplied carries only the identifier, so one recorded call equals a list with that
    // single value. Waiting for it makes sure some bytes of gamma have arrived, which the saved
    // size below depends on.
    QVERIFY(WindowTestKit::waitFor([&] { return progress.contains({u"gamma.bin"_s}); }, 60000));
    auto *start = w.findChild<ZubButton *>(u"startButton"_s);
    QCOMPARE(start->text(), u" 일시정지"_s);
    QTest::mouseClick(start, Qt::LeftButton);
    // The queue counts as stopped as soon as the button is pressed, while the transfer reports its
    // pause later. The resume data is therefore checked only after that report.
    QVERIFY(!w.queue().isDownloading());
    QVERIFY(waitForStatus(status, u"gamma.bin"_s, u"pause"_s));
    // The reference shares the queue's entry, so the same variable shows "P" here and "C" after
    // the second run.
    const List::FileRef gamma = entryNamed(w, u"gamma.bin"_s);
    QCOMPARE(gamma->stats, u"P"_s);
    QVERIFY(QFileInfo::exists(ResumeStore::filePath(u"gamma.bin"_s)));
    const std::optional<QString> saved = ResumeStore::savedSize(u"gamma.bin"_s);
    QVERIFY(saved && saved->toLongLong() > 0);
    QCOMPARE(w.tableModel()->statusDisplay(w.queue().rowForIdentifier(u"gamma.bin"_s)).text.contains(u'/'), true);

    QVERIFY(m_service.command(u"fault gamma.bin clear"_s));
    // The service reports the cut-off first attempt once its connection is gone.
    QVERIFY(m_service.waitForRequest(u"/gamma.bin"_s));
    // Cleared only after the first attempt has been logged. That attempt began without a range, so
    // if its line came in later, it would be counted by the range=- check at the end and fail the
    // test.
    m_service.clearRequests();
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(waitForStatus(status, u"gamma.bin"_s, u"success"_s));
    QCOMPARE(gamma->stats, u"C"_s);
    QCOMPARE(WindowTestKit::readFile(DownloadQueue::targetPath(*gamma)), m_service.expectedBody(u"gamma.bin"_s));
    // The second attempt asked for the rest only.
    QVERIFY(m_service.countRequests(u"/gamma.bin"_s, u"status=206"_s) >= 1);
    // An empty range marks a request for the whole file. On failure the full request log is
    // printed.
    QVERIFY2(m_service.countRequests(u"/gamma.bin"_s, u"range=-"_s) == 0, qPrintable(m_service.requests().join(u'\n')));
}

void TestWindowTransfers::startWhileStoppingWaitsForThePause()
{
    ViewController &w = *m_window;
    QVERIFY(m_service.command(u"fault gamma.bin throttle 262144"_s));
    QSignalSpy progress(&w.queue(), &DownloadQueue::progressApplied);
    QSignalSpy status(&w.queue(), &DownloadQueue::downloadStatusHandled);
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    handOver(u"2002"_s);
    QVERIFY(WindowTestKit::waitFor([&] { return progress.contains({u"gamma.bin"_s}); }, 60000));
    // A snapshot, because addresses for the earlier files have been requested by now. Only the
    // difference from this number matters below.
    const qsizetype asked = requested.count();
    auto *start = w.findChild<ZubButton *>(u"startButton"_s);
    // Pause and start again in one go: the pause has not reported yet.
    QTest::mouseClick(start, Qt::LeftButton);
    // The second press must take effect on the queue's state at once, yet must not open another
    // transfer of gamma while the old one is still writing its resume data.
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(w.queue().isDownloading());
    QCOMPARE(start->text(), u" 일시정지"_s);
    QCOMPARE(requested.count(), asked); // nothing beside the stopping transfer
    QVERIFY(waitForStatus(status, u"gamma.bin"_s, u"pause"_s));
    // Exactly one more request: the start that was held back is carried out once the pause has
    // been handled, and it is not carried out twice.
    QCOMPARE(requested.count(), asked + 1); // then it goes on from its resume data
    QVERIFY(m_service.command(u"fault gamma.bin clear"_s));
    QVERIFY(waitForStatus(status, u"gamma.bin"_s, u"success"_s));
    QCOMPARE(WindowTestKit::readFile(DownloadQueue::targetPath(*entryNamed(w, u"gamma.bin"_s))),
             m_service.expectedBody(u"gamma.bin"_s));
}

// Beta is 1 MiB, or 1,048,576 bytes. The first answer ends at 400,000 and the second at 800,000;
// the remaining 248,576 fit into the third. That makes three address requests and one body request
// from each of the two offsets.
void TestWindowTransfers::droppedConnectionsAreRetriedAndResume()
{
    ViewController &w = *m_window;
    // Every answer for beta is cut after 400,000 bytes: two drops, then the rest fits.
    QVERIFY(m_service.command(u"fault beta.bin drop-after 400000"_s));
    QSignalSpy status(&w.queue(), &DownloadQueue::downloadStatusHandled);
    handOver(u"2002"_s);
    // A dropped connection is reported as "pause", not as a failure, and drops that a retry makes
    // good raise no alert.
    QVERIFY(waitForStatus(status, u"beta.bin"_s, u"pause"_s));
    // No press: the retries go on by themselves, each with a fresh address and from the bytes on disk.
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }, 60000));
    const List::FileRef beta = entryNamed(w, u"beta.bin"_s);
    QCOMPARE(WindowTestKit::readFile(DownloadQueue::targetPath(*beta)), m_service.expectedBody(u"beta.bin"_s));
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s, u"vf_idx=3002"_s), 3);
    QCOMPARE(m_service.countRequests(u"/beta.bin"_s, u"range=bytes=400000-"_s), 1);
    QCOMPARE(m_service.countRequests(u"/beta.bin"_s, u"range=bytes=800000-"_s), 1);
    QVERIFY(m_alerts->alerts.isEmpty());
    QCOMPARE(WindowTestKit::label(w, "statusSpeed"), u"- KB/S"_s);
}

void TestWindowTransfers::stopAndQuitStoresResumeData()
{
    ViewController &w = *m_window;
    QVERIFY(m_service.command(u"fault gamma.bin throttle 262144"_s));
    QSignalSpy progress(&w.queue(), &DownloadQueue::progressApplied);
    handOver(u"2002"_s);
    QVERIFY(WindowTestKit::waitFor([&] { return progress.contains({u"gamma.bin"_s}); }, 60000));
    QVERIFY(w.queue().isDownloading());
    QElapsedTimer elapsed;
    elapsed.start();
    w.queue().stopAndQuit();
    // The call itself has to block for about two seconds; the limit is slightly lower to leave
    // room for timer inaccuracy. The checks after it use no waiting, because the data must already
    // be written when the call returns.
    QVERIFY(elapsed.elapsed() >= 1900);
    // Everything the quit depends on is on disk when it returns.
    QVERIFY(QFileInfo::exists(ResumeStore::filePath(u"gamma.bin"_s)));
    const std::optional<QString> saved = ResumeStore::savedSize(u"gamma.bin"_s);
    QVERIFY(saved && saved->toLongLong() > 0);
    QCOMPARE(entryNamed(w, u"gamma.bin"_s)->stats, u"P"_s);
    QCOMPARE(m_terminated, 0); // scheduled, not run inside
    // This wait runs the event loop, which the scheduled termination needs in order to happen.
    QTRY_COMPARE(m_terminated, 1);
    // Nothing new starts once quitting.
    w.queue().startPressed();
    // Checked through startPressed() directly, so the refusal lies in the queue and does not
    // depend on the button being disabled.
    QVERIFY(!w.queue().isDownloading());
}

// Here the service answers, but with an error code and a message. The message is shown word for
// word under an empty title, unlike the failures without a usable answer, which get the "error"
// title and a general text.
void TestWindowTransfers::refusedAddressRequestAlertsAndWaits()
{
    ViewController &w = *m_window;
    // With "once", only the first address request is refused. Had the queue silently tried again,
    // the second answer would have succeeded and no alert would appear.
    QVERIFY(m_service.command(u"api buy_action_mac.php code 903 msg 없는 파일 once"_s));
    QSignalSpy handled(&w.queue(), &DownloadQueue::fileListHandled);
    handOver(u"2002"_s);
    QVERIFY(handled.wait(20000));
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty() && !w.queue().isDownloading(); }));
    QCOMPARE(m_alerts->alerts[0], qMakePair(QString(), u"없는 파일"_s));
    // The entry keeps its empty status instead of "F": it still counts as waiting, so a start
    // takes it up again.
    QCOMPARE(w.queue().datasources()[0]->stats, QString());
    QCOMPARE(w.findChild<ZubButton *>(u"startButton"_s)->text(), u" 다운로드"_s);
    // Start retries and the queue runs.
    QTest::mouseClick(w.findChild<ZubButton *>(u"startButton"_s), Qt::LeftButton);
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }, 60000));
    QCOMPARE(m_alerts->alerts.size(), 1);
}

// Both rows must end in the same alert: an HTTP error and an answer that arrives but has the wrong
// JSON shape.
void TestWindowTransfers::failedAddressRequestAlertsOnceAndStartAsksAgain_data()
{
    QTest::addColumn<QString>("fault"); // of the address request
    QTest::newRow("no answer") << u"status500"_s;
    QTest::newRow("answer that is no object") << u"array"_s;
}

void TestWindowTransfers::failedAddressRequestAlertsOnceAndStartAsksAgain()
{
    QFETCH(QString, fault);
    ViewController &w = *m_window;
    // Set without "once", so the fault also meets the retries and lasts until it is cleared
    // further down.
    QVERIFY(m_service.command(u"api buy_action_mac.php "_s + fault));
    handOver(u"2002"_s);
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty() && !w.queue().isDownloading(); }));
    QCOMPARE(
        m_alerts->alerts[0],
        qMakePair(
            u"error"_s,
            u"네트워크 연결을 확인하고 다시 시도하세요.\n\n파일 \"alpha.bin\": 다운로드 주소를 받지 못했습니다"_s));
    QCOMPARE(w.queue().datasources()[0]->stats, QString());
    // Asked once and retried three times, then the queue stands still with one alert.
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 4);
    // Gives a second alert time to show up; checking the size at once would miss a late one.
    QTest::qWait(100);
    QCOMPARE(m_alerts->alerts.size(), 1);
    // The next start sends a new request and the queue runs.
    QVERIFY(m_service.command(u"api buy_action_mac.php clear"_s));
    QTest::mouseClick(w.findChild<ZubButton *>(u"startButton"_s), Qt::LeftButton);
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }, 60000));
    // The log was not cleared in between: the four failed requests for alpha, then one for each of
    // the three files.
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 4 + 3);
}

void TestWindowTransfers::serverErrorIsRetriedThenFails()
{
    ViewController &w = *m_window;
    QVERIFY(m_service.command(u"fault alpha.bin status 500"_s));
    handOver(u"2002"_s);
    // Waits for the alert alone and not for an idle queue, because the queue goes on with the
    // other files after alpha has failed.
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty(); }));
    // Once and three retries, then "F" with one alert that says which file and why.
    QCOMPARE(m_alerts->alerts[0],
             qMakePair(u"error"_s, u"Download failed!!!\n\n파일 \"alpha.bin\": 서버에 문제가 있습니다 (HTTP 500)"_s));
    // A status of 500 is treated as passing, so alpha's body is requested 1 + 3 = 4 times. Compare
    // failedFileNeverHoldsTheRest, where a 404 is final after one request.
    QCOMPARE(m_service.countRequests(u"/alpha.bin"_s, u"status=500"_s), 4);
    QCOMPARE(entryNamed(w, u"alpha.bin"_s)->stats, u"F"_s);
    QCOMPARE(w.tableModel()->statusDisplay(0).text, u"failed"_s);
}

void TestWindowTransfers::failedFileNeverHoldsTheRest()
{
    ViewController &w = *m_window;
    QVERIFY(m_service.command(u"fault alpha.bin status 404"_s));
    handOver(u"2002"_s);
    // The others are placed with no press of the user's; the failed one is told with its reason.
    QVERIFY(WindowTestKit::waitFor([&] {
        // The null check covers the time before the list arrives. Gamma is read without one
        // because both files belong to the same purchase and enter the queue with the same list.
        return entryNamed(w, u"beta.bin"_s) && entryNamed(w, u"beta.bin"_s)->stats == u"C"
            && entryNamed(w, u"gamma.bin"_s)->stats == u"C" && !w.queue().isDownloading();
    }));
    QCOMPARE(entryNamed(w, u"alpha.bin"_s)->stats, u"F"_s);
    QCOMPARE(m_service.countRequests(u"/alpha.bin"_s, u"status=404"_s), 1);
    QCOMPARE(m_alerts->alerts.size(), 1);
    const QString reason = u"서버에 파일이 없습니다 (HTTP 404)"_s;
    // The explicit QString matters: with Qt's string builder switched on, the concatenation has a
    // type of its own and the pair would not match the recorded one.
    QCOMPARE(m_alerts->alerts[0],
             qMakePair(u"error"_s, QString(u"Download failed!!!\n\n파일 \"alpha.bin\": "_s + reason)));
    FileTableModel *model = w.tableModel();
    const QModelIndex status = model->index(0, model->columnOf(FileTableModel::statsColumn()));
    // The tooltip holds the bare reason, without the file name and heading that the alert puts
    // around it.
    QCOMPARE(status.data(Qt::ToolTipRole).toString(), reason);

    // With nothing else waiting, the start tries it again.
    QVERIFY(m_service.command(u"fault alpha.bin clear"_s));
    QTest::mouseClick(w.findChild<ZubButton *>(u"startButton"_s), Qt::LeftButton);
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }));
    QCOMPARE(WindowTestKit::readFile(DownloadQueue::targetPath(*entryNamed(w, u"alpha.bin"_s))),
             m_service.expectedBody(u"alpha.bin"_s));
}

void TestWindowTransfers::pendingRetryShowsOnTheRowAndPauseCancelsIt()
{
    ViewController::Options options;
    options.loadBanner = false;
    options.downloader.idleTimeoutSeconds = 5;
    // One minute each, so the retry stays pending while the row, the labels and the button are
    // examined. With short waits the state could be gone before the first check.
    options.driver.retryWaitsMs = {60000, 60000, 60000};
    // The window from init() is destroyed before its replacement is made, so that just one window
    // receives the hand-over and works on the state on disk.
    m_window.reset();
    m_window = std::make_unique<ViewController>(options);
    m_window->show();
    ViewController &w = *m_window;
    QVERIFY(m_service.command(u"fault beta.bin drop-after 300000 once"_s));
    handOver(u"2002"_s);
    QVERIFY(WindowTestKit::waitFor(
        [&] {
            // Looked up on each pass, since the row is negative until the entry has been queued.
            const qsizetype row = w.queue().rowForIdentifier(u"beta.bin"_s);
            // Only the beginning of the text is compared, because what follows the bracket may
            // change while the retry is pending.
            return row >= 0 && w.tableModel()->statusDisplay(row).text.startsWith(u"재시도 대기 중 ("_s);
        },
        60000));
    const qsizetype row = w.queue().rowForIdentifier(u"beta.bin"_s);
    // A pending retry counts as downloading: the pausing look, no editing; nothing transfers.
    QVERIFY(w.queue().isDownloading());
    QCOMPARE(w.findChild<ZubButton *>(u"startButton"_s)->text(), u" 일시정지"_s);
    QVERIFY(!w.findChild<QPushButton *>(u"deleteButton"_s)->isEnabled());
    QCOMPARE(WindowTestKit::label(w, "statusSpeed"), u"- KB/S"_s);
    QCOMPARE(WindowTestKit::label(w, "statusRemaintime"), u"00:00:00"_s);
    // Pause cancels it.
    QTest::mouseClick(w.findChild<ZubButton *>(u"startButton"_s), Qt::LeftButton);
    // No transfer is running that would have to report back, so the pause shows at once and needs
    // no waiting.
    QVERIFY(!w.queue().isDownloading());
    QCOMPARE(entryNamed(w, u"beta.bin"_s)->stats, u"P"_s);
    QVERIFY(!w.tableModel()->statusDisplay(row).text.startsWith(u"재시도"_s));
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s, u"vf_idx=3002"_s), 1);
    QVERIFY(m_alerts->alerts.isEmpty());
}

void TestWindowTransfers::blockedPlacingKeepsTheFileForAStart()
{
    const QString target = AppShell::defaultDownloadFolderPath() + u"테스트 자료/alpha.bin"_s;
    // A folder stands where the file should go, and it has a subfolder in it, so it can neither be
    // overwritten by a file nor removed as an empty folder.
    QVERIFY(QDir().mkpath(target + u"/in the way"_s));
    handOver(u"2002"_s);
    QVERIFY(WindowTestKit::waitFor(
        [&] {
            // Reads through m_window instead of a local reference, as other tests do, because this
            // test replaces the window further down and a reference would dangle.
            const List::FileRef beta = entryNamed(*m_window, u"beta.bin"_s);
            const List::FileRef gamma = entryNamed(*m_window, u"gamma.bin"_s);
            return beta && gamma && beta->stats == u"C" && gamma->stats == u"C" && !m_window->queue().isDownloading();
        },
        60000));
    // One transfer and one alert that says where; the others went on.
    QCOMPARE(m_service.countRequests(u"/alpha.bin"_s), 1);
    QCOMPARE(entryNamed(*m_window, u"alpha.bin"_s)->stats, u"F"_s);
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty(); }));
    QCOMPARE(m_alerts->alerts.size(), 1);
    QVERIFY2(m_alerts->alerts[0].second.contains(target), qPrintable(m_alerts->alerts[0].second));
    const QString partials = ZubDownloader::partialFolderPath(AppShell::defaultDownloadFolderPath());
    const QString staged = ZubDownloader::stagedFilePath(partials, u"alpha.bin"_s);
    // The finished download stays under its staged name, so a later start only has to move it.
    QVERIFY(QFileInfo(staged).isFile());

    // A restart: the staged file is found again; a file nobody waits for is cleared away.
    const QString orphan = ZubDownloader::stagedFilePath(partials, u"nobody.bin"_s);
    QVERIFY(WindowTestKit::writeFile(orphan, QByteArrayLiteral("stale")));
    m_window.reset();
    m_window = WindowTestKit::window(&m_terminated, 5);
    // Checked without waiting: the clearing is done by the time the new window is ready. Alpha's
    // staged file has to survive it even though the purchase has not been handed over again yet.
    QVERIFY(!QFileInfo::exists(orphan));
    QVERIFY(QFileInfo(staged).isFile());
    m_service.clearRequests();
    QSignalSpy handled(&m_window.get()->queue(), &DownloadQueue::fileListHandled);
    handOver(u"2002"_s);
    QVERIFY(handled.wait(20000));
    // The restarted client tries once by itself; the folder is still in the way, and it says so.
    QVERIFY(WindowTestKit::waitFor([&] { return m_alerts->alerts.size() == 2; }));
    QVERIFY2(m_alerts->alerts[1].second.contains(target), qPrintable(m_alerts->alerts[1].second));
    QTest::qWait(100);
    // Then only the unplaced file is left: nothing more starts by itself.
    QVERIFY(!m_window->queue().isDownloading());
    // The current row stays on alpha, row 0, although the queue is idle, so the next start begins
    // there.
    QCOMPARE(m_window->queue().currentDonwloadIndex(), qsizetype(0));
    QCOMPARE(entryNamed(*m_window, u"alpha.bin"_s)->stats, u"F"_s);
    QCOMPARE(m_alerts->alerts.size(), 2);
    // Once the folder is gone a start places it, with no new transfer.
    QVERIFY(QDir(target).removeRecursively());
    QTest::mouseClick(m_window->findChild<ZubButton *>(u"startButton"_s), Qt::LeftButton);
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(*m_window, 3); }, 20000));
    QCOMPARE(WindowTestKit::readFile(target), m_service.expectedBody(u"alpha.bin"_s));
    QVERIFY(!QFileInfo::exists(staged));
    // The log was cleared before the second hand-over, so these zeros cover the whole run after
    // the restart: beta and gamma were recognised on disk, and alpha was placed from its staged
    // copy.
    QCOMPARE(m_service.countRequests(u"/alpha.bin"_s), 0);
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 0);
}

void TestWindowTransfers::tooLittleRoomAsksForNothing()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small filesystem (tmpfs) as the download folder");
    const QString folder = AppShell::defaultDownloadFolderPath();
    // The folder has to exist first to serve as the mount point.
    QVERIFY(QDir().mkpath(folder));
    QProcess mount;
    mount.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=512k"_s, u"tmpfs"_s, folder});
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        QSKIP("could not mount a tmpfs here (a container without the right to mount)");
    // Set up only once the mount has succeeded, and run on every way out, failed checks included.
    // The window is closed first so that it lets go of the folder, and the lazy unmount copes with
    // files that are still open.
    const auto unmount = qScopeGuard([&] {
        m_window.reset();
        QProcess::execute(u"umount"_s, {u"-l"_s, folder});
    });
    m_window.reset();
    // Built anew because the window from init() was made before the filesystem was mounted over
    // its download folder.
    m_window = WindowTestKit::window(&m_terminated, 5);
    handOver(u"2002"_s);
    // alpha (4 KiB) fits; beta (1 MiB) does not: one alert naming the folder, no body request.
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty() && !m_window->queue().isDownloading(); },
                                   30000));
    QCOMPARE(entryNamed(*m_window, u"alpha.bin"_s)->stats, u"C"_s);
    QCOMPARE(m_alerts->alerts.size(), 1);
    QVERIFY2(m_alerts->alerts[0].second.contains(folder), qPrintable(m_alerts->alerts[0].second));
    QCOMPARE(m_service.countRequests(u"/beta.bin"_s), 0);
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s, u"vf_idx=3002"_s), 0);
    // Lack of room is not a failure of the file: beta keeps its empty status and stays the current
    // row, ready for the next start.
    QCOMPARE(entryNamed(*m_window, u"beta.bin"_s)->stats, QString());
    QCOMPARE(m_window->queue().currentDonwloadIndex(), qsizetype(1));
    // A start checks again, and again finds too little room.
    QTest::mouseClick(m_window->findChild<ZubButton *>(u"startButton"_s), Qt::LeftButton);
    QVERIFY(WindowTestKit::waitFor([&] { return m_alerts->alerts.size() == 2; }));
    QCOMPARE(m_service.countRequests(u"/beta.bin"_s), 0);
}

void TestWindowTransfers::filesOnDiskAreQueuedComplete()
{
    ViewController &w = *m_window;
    const QString folder = AppShell::defaultDownloadFolderPath() + u"테스트 자료/"_s;
    QVERIFY(WindowTestKit::writeFile(folder + u"alpha.bin"_s, m_service.expectedBody(u"alpha.bin"_s)));
    // Thirteen bytes under beta's name on disk, where 1 MiB is expected: a file that merely has
    // the right name must not count as complete, and the real download has to replace it.
    QVERIFY(WindowTestKit::writeFile(folder + u"베타 파일.mp4"_s, QByteArrayLiteral("short and old")));
    QVERIFY(WindowTestKit::writeFile(folder + u"gamma 50%.dat"_s, m_service.expectedBody(u"gamma.bin"_s)));
    QSignalSpy handled(&w.queue(), &DownloadQueue::fileListHandled);
    handOver(u"2002"_s);
    QVERIFY(handled.wait(20000));
    QCOMPARE(entryNamed(w, u"alpha.bin"_s)->stats, u"C"_s);
    QCOMPARE(entryNamed(w, u"gamma.bin"_s)->stats, u"C"_s);
    // Already when the list has been handled, the current row skips the complete alpha and points
    // at beta.
    QCOMPARE(w.queue().currentDonwloadIndex(), qsizetype(1));
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }, 60000));
    QCOMPARE(WindowTestKit::readFile(folder + u"베타 파일.mp4"_s), m_service.expectedBody(u"beta.bin"_s));
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 1);
    QCOMPARE(m_service.countRequests(u"/alpha.bin"_s), 0);
    QCOMPARE(m_service.countRequests(u"/gamma.bin"_s), 0);
}

void TestWindowTransfers::addressAskedAheadFollowsTheQueue()
{
    ViewController &w = *m_window;
    QVERIFY(m_service.command(u"fault beta.bin throttle 262144"_s));
    QSignalSpy progress(&w.queue(), &DownloadQueue::progressApplied);
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    QSignalSpy handled(&w.queue(), &DownloadQueue::fileListHandled);
    handOver(u"2002"_s);
    // The second purchase is handed over only after the first list is in, which fixes the order as
    // alpha, beta, gamma, delta, epsilon. The indexes used for the reordering depend on it.
    QVERIFY(WindowTestKit::waitFor([&] { return handled.count() == 1; }, 30000));
    handOver(u"2003"_s);
    QVERIFY(WindowTestKit::waitFor([&] { return handled.count() == 2; }, 30000));
    // While beta comes in slowly, gamma's address is asked for ahead of its turn.
    QVERIFY(WindowTestKit::waitFor([&] { return progress.contains({u"beta.bin"_s}); }, 60000));
    QVERIFY(WindowTestKit::waitFor([&] { return requested.contains({u"gamma.bin"_s}); }, 30000));
    QCOMPARE(w.queue().datasources().size(), qsizetype(5));
    // epsilon moves before gamma: gamma's address must not start it, nor be lost for gamma.
    w.queue().reorder({0, 1, 4, 2, 3});
    QCOMPARE(w.queue().datasources().at(2)->file_name, u"epsilon.bin"_s);
    QVERIFY(m_service.command(u"fault beta.bin clear"_s));
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 5); }, 60000));
    for (const List::FileRef &entry : std::as_const(w.queue().datasources()))
        QCOMPARE(WindowTestKit::readFile(DownloadQueue::targetPath(*entry)), m_service.expectedBody(entry->file_name));
    // The bodies came in the queue's new order, and gamma was asked for again in its turn.
    QStringList bodies;
    // Takes each file's first body request in log order. Address requests are left out by their
    // "buy_" part, and repeats are dropped so that a retry could not disturb the order.
    for (const QString &line : m_service.requests()) {
        for (const char *name : {"alpha", "beta", "gamma", "delta", "epsilon"}) {
            const QString path = u"/%1.bin"_s.arg(QLatin1String(name));
            if (line.contains(path) && !line.contains(u"buy_"_s) && !bodies.contains(path))
                bodies.append(path);
        }
    }
    QCOMPARE(bodies,
             (QStringList{u"/alpha.bin"_s, u"/beta.bin"_s, u"/epsilon.bin"_s, u"/gamma.bin"_s, u"/delta.bin"_s}));
    // Gamma, vf_idx 3003, is asked for twice: once ahead of time during beta's transfer and once
    // more when its turn comes after epsilon.
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s, u"vf_idx=3003"_s), 2);
    QVERIFY(m_alerts->alerts.isEmpty());
}

// The window consists of widgets and a web view, so this test needs a full application object,
// where TestWindowParts gets by with a core one.
QTEST_MAIN(TestWindowTransfers)
#include "tst_windowtransfers.moc"
