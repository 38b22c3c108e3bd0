// The download window driven from its form, offscreen: the outlets, the queue driver with the
// manager's reports sent as the manager sends them, the status display, the intake and the
// window's own behaviour. Address requests go to a closed port unless a test needs the simulated
// service (file lists, held answers), so no transfer starts behind a test's back.
#include "WindowTestKit.h"
#include "download/ResumeStore.h"

#include "DesktopUrlRecorder.h"
#include "DevService.h"
#include "StdoutCapture.h"

#include "display/FileStatsDisplay.h"
#include "controls/ZubButton.h"
#include "controls/ZubLevelIndicator.h"
#include "controls/ZubWebview.h"
#include "download/ZubDownloader.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/AppShell.h"
#include "download/DownloadTarget.h"
#include "window/FileTableModel.h"
#include "window/ViewController.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

// A double, so products such as 100 * MiB are doubles as well. Entry sizes take them as they are,
// while the byte counts handed to applyProgress need the qint64 casts seen below.
constexpr double MiB = 1024.0 * 1024.0;

// Turns a service answer written as JSON text into the result that the queue's handler takes,
// using the same decode call a parsed object would go through. Text that is not a JSON object
// reaches decode as an empty object, because QJsonDocument::object() gives an empty one in that
// case.
std::optional<ZubNetworkResult> answer(const QByteArray &json)
{
    return ZubNetworkResult::decode(QJsonDocument::fromJson(json).object());
}

} // namespace

// Each test, and each row of a data-driven test, gets a new window and a new alert recorder from
// init(), while the simulated service lives for the whole run. A test that changes the service's
// behaviour therefore depends on cleanup() to undo it. Most tests call the queue's handlers
// directly, so their effects can be checked on the next line without a network.
class TestViewController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formHasEveryOutlet();
    void resetStatusShowsIdleValues();
    void startButtonLook_data();
    void startButtonLook();
    void emptyQueueStartDoesNothing();
    void driverTakesFirstIncompleteAndGoesOn();
    void lastPlacedLeavesNothingCurrent();
    void pauseReportThenStartAsksAgain();
    void wholeQueueFigureNeverRunsBackwards();
    void startOnCompleteCurrentKeepsFlagAndButtonInStep();
    void addressAnswers_data();
    void addressAnswers();
    void progressReportShowsFileAndQueue();
    void tableRepaintsAreCollected();
    void placingRepaintsOnlyTheRowsItChanged();
    void wholeQueueCountsCompleteAndRunning();
    void divisionsByZeroShowZero_data();
    void divisionsByZeroShowZero();
    void reloadKeepsPausedRemainingTime();
    void tableCellsShowEntries();
    void placement_data();
    void placement();
    void placementReplacesExistingFile();
    void placementFailureMarksFailed();
    void intakeRequestsFileListAndStarts();
    void intakeIgnoresIncompleteParameters_data();
    void intakeIgnoresIncompleteParameters();
    void intakeOfSamePurchaseAppendsNothing();
    void fullScreenRoundTripRestoresFrame();
    void dragMovesWindow();
    void confirmQuitSheet();
    void closingAsksFirst();
    void shortcuts();
    void chosenFolderIsStored();
    void tenThousandEntries();

private:
    void useService();

    DevService m_service;
    // Host and port as text, filled once by initTestCase() and put back into the environment
    // before every test.
    QByteArray m_closedHost;
    // Declared before the window and created before it, so the recorder outlives the window in
    // cleanup() and also in member destruction, which runs in reverse order of declaration.
    std::unique_ptr<RecordingAlertPresenter> m_alerts;
    std::unique_ptr<ViewController> m_window;
    // Its address is handed to the window in init(), which is how the quit tests learn that the
    // program was asked to end. It is reset to 0 before each window is made, so a test can compare
    // it with an exact count.
    int m_terminated = 0;
};

// Runs once. The closed port is found by letting the system choose a free one for a listening
// socket and then closing that socket.
void TestViewController::initTestCase()
{
    QVERIFY(m_service.start());
    m_service.applyToEnvironment();
    // A port nobody listens on: address requests fail at once, as without a network.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // The port has to be read while the probe still listens, because a closed QTcpServer reports
    // port 0.
    m_closedHost = "127.0.0.1:" + QByteArray::number(probe.serverPort());
    probe.close();
}

// Sends the address and file list requests of the current test to the simulated service. It is
// called after init() has built the window, so the tests using it also rely on the host being read
// when a request is made. The next init() points the variable back to the closed port.
void TestViewController::useService()
{
    qputenv("TORVANE_API_HOST", m_service.host().toUtf8());
}

// The order matters: the host and the stored state are settled first, then the alert recorder
// exists, and the window comes last because its view load already creates folders and fills the
// labels from the stored settings.
void TestViewController::init()
{
    qputenv("TORVANE_API_HOST", m_closedHost);
    WindowTestKit::cleanState();
    m_alerts = std::make_unique<RecordingAlertPresenter>();
    m_terminated = 0;
    m_window = WindowTestKit::window(&m_terminated);
}

// The window goes first and pending events are run while the alert recorder still exists, so a
// late report cannot meet a destroyed recorder. The clear command at the end removes a stall set
// by an intake test, which would otherwise stay in the shared service for the tests that follow.
void TestViewController::cleanup()
{
    m_window.reset();
    QCoreApplication::processEvents();
    m_alerts.reset();
    // Held answers go out to nobody once the window is gone.
    QVERIFY(m_service.command(u"api buy_action_mac.php clear"_s));
}

// Looks every control up by object name and type together. findChild returns null when either
// differs, so a renamed control or one of another class fails here, with its name in the message.
void TestViewController::formHasEveryOutlet()
{
    ViewController &w = *m_window;
    QVERIFY(w.findChild<QFrame *>(u"scrollView"_s));
    auto *table = w.findChild<QTableView *>(u"tableView"_s);
    QVERIFY(table);
    for (const char *name : {"statusFilename", "statusFilecount", "statusSpeed", "statusRemaintime", "statusCurrent",
                             "statusAll", "savePathLabel"})
        QVERIFY2(w.findChild<QLabel *>(QString::fromLatin1(name)), name);
    for (const char *name : {"progressCurrent", "progressAll"})
        QVERIFY2(w.findChild<ZubLevelIndicator *>(QString::fromLatin1(name)), name);
    QVERIFY(w.findChild<QPushButton *>(u"savePathButton"_s));
    for (const char *name : {"changeTopButton", "changeUpButton", "changeDownButton", "changeBottomButton",
                             "selectallButton", "deletecompleteButton", "deleteButton", "startButton"})
        QVERIFY2(w.findChild<ZubButton *>(QString::fromLatin1(name)), name);
    QVERIFY(w.findChild<ZubWebview *>(u"bannerView"_s));
    for (const char *name : {"minimizeButton", "fullscreenButton", "terminateButton"})
        QVERIFY2(w.findChild<QToolButton *>(QString::fromLatin1(name)), name);

    // Columns in their order, the status column second and the remaining time third.
    FileTableModel *model = w.tableModel();
    QCOMPARE(table->model(), model);
    QCOMPARE(model->columnCount(), 4);
    QCOMPARE(model->columnIdentifier(0), u"filenamecell"_s);
    QCOMPARE(model->columnIdentifier(1), u"filestatscell"_s);
    QCOMPARE(model->columnIdentifier(2), u"fileremaincell"_s);
    QCOMPARE(model->columnIdentifier(3), u"filesizecell"_s);

    // The four move buttons are told apart by their tag property. A missing property reads as 0
    // through toInt(), and since the tags start at 1 a forgotten one cannot pass for a valid one.
    const QList<QPair<const char *, int>> tags{
        {"changeTopButton", 1}, {"changeUpButton", 2}, {"changeDownButton", 3}, {"changeBottomButton", 4}};
    for (const auto &[name, tag] : tags)
        QCOMPARE(w.findChild<ZubButton *>(QString::fromLatin1(name))->property("tag").toInt(), tag);
    // Without a system frame the window has no title bar of its own, which is why the minimize,
    // full screen and terminate buttons are outlets and why dragMovesWindow() moves it by its
    // content.
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
}

// Covers the display of an empty queue with no stored settings. The save path falls back to the
// default folder because init() cleared the state, and an index of -1 is how the queue says that
// no entry is current.
void TestViewController::resetStatusShowsIdleValues()
{
    ViewController &w = *m_window;
    w.resetStatus();
    QCOMPARE(WindowTestKit::label(w, "statusFilename"), QString());
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), u"-/-"_s);
    QCOMPARE(WindowTestKit::label(w, "statusSpeed"), u"- KB/S"_s);
    QCOMPARE(WindowTestKit::label(w, "statusRemaintime"), u"00:00:00"_s);
    QCOMPARE(WindowTestKit::label(w, "statusCurrent"), QString());
    QCOMPARE(WindowTestKit::label(w, "statusAll"), QString());
    QCOMPARE(WindowTestKit::bar(w, "progressCurrent"), 0.0);
    QCOMPARE(WindowTestKit::bar(w, "progressAll"), 0.0);
    QCOMPARE(WindowTestKit::label(w, "savePathLabel"), AppShell::defaultDownloadFolderPath());
    QCOMPARE(w.queue().currentDonwloadIndex(), qsizetype(-1));
    // The view load made both folders.
    QVERIFY(QFileInfo(AppShell::defaultDownloadFolderPath()).isDir());
    QVERIFY(QFileInfo(ResumeStore::folderPath()).isDir());
}

// The two looks of the one button that both starts and pauses. The idle background is given in
// fractions of 1: 0.7804 * 255 = 199 and 0.2353 * 255 = 60, so it compares as the RGB value (0,
// 199, 60).
void TestViewController::startButtonLook_data()
{
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("foreground");
    QTest::newRow("downloading") << true << u" 일시정지"_s << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("idle") << false << u" 다운로드"_s
                          << QColor::fromRgbF(0.0f, 0.7803921568627451f, 0.23529411764705882f) << QColor(Qt::white);
}

// While a download runs, the buttons that reorder, select or delete entries are disabled, so the
// list is not edited under the driver. The start button stays enabled because it is also the way
// to pause, and choosing a folder stays possible in both states.
void TestViewController::startButtonLook()
{
    QFETCH(bool, downloading);
    QFETCH(QString, title);
    QFETCH(QColor, background);
    QFETCH(QColor, foreground);
    ViewController &w = *m_window;
    w.updateStartButton(downloading);
    auto *start = w.findChild<ZubButton *>(u"startButton"_s);
    QCOMPARE(start->text(), title);
    QVERIFY(!start->icon().isNull());
    // Comparing rgb() values compares 8-bit channels, so a difference in how the colour was
    // specified, by name or by fractions, does not matter.
    QCOMPARE(start->bgColor().rgb(), background.rgb());
    QCOMPARE(start->fgColor().rgb(), foreground.rgb());
    QVERIFY(start->isEnabled());
    for (const char *name : {"changeTopButton", "changeUpButton", "changeDownButton", "changeBottomButton",
                             "selectallButton", "deletecompleteButton", "deleteButton"})
        QCOMPARE(w.findChild<ZubButton *>(QString::fromLatin1(name))->isEnabled(), !downloading);
    QVERIFY(w.findChild<QPushButton *>(u"savePathButton"_s)->isEnabled());
    // The icon is drawn from the project's own picture.
    const QImage image = start->icon().pixmap(18, 18).toImage();
    // An icon can be non-null and still draw nothing, for instance when its picture did not load.
    // The scan stops at the first pixel with any opacity, which is enough to show that something
    // was painted.
    bool painted = false;
    for (int y = 0; y < image.height() && !painted; ++y)
        for (int x = 0; x < image.width() && !painted; ++x)
            painted = qAlpha(image.pixel(x, y)) > 0;
    QVERIFY(painted);
}

// With no entry to take, a press must leave everything as it was: no running flag, no address
// request and no switch of the button to its pause title.
void TestViewController::emptyQueueStartDoesNothing()
{
    ViewController &w = *m_window;
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    QTest::mouseClick(w.findChild<ZubButton *>(u"startButton"_s), Qt::LeftButton);
    QVERIFY(!w.queue().isDownloading());
    QCOMPARE(requested.count(), 0);
    QCOMPARE(w.findChild<ZubButton *>(u"startButton"_s)->text(), u" 다운로드"_s);
}

// Follows the driver over two entries. The first is already complete (C) and has to be skipped, so
// b.bin at index 1 becomes current, and once it is placed c.bin at index 2 follows. The file count
// shows complete entries over all entries, hence 1/3 and later 2/3.
void TestViewController::driverTakesFirstIncompleteAndGoesOn()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(u"a.bin"_s, 10, u"C"_s), WindowTestKit::entry(u"b.bin"_s, 10),
                             WindowTestKit::entry(u"c.bin"_s, 10)});
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    // Passing true lets the refresh start the entry it picks. Other tests pass false to recompute
    // the display without starting anything.
    w.queue().refresh(true);
    QCOMPARE(w.queue().currentDonwloadIndex(), qsizetype(1));
    QVERIFY(w.queue().isDownloading());
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), u"b.bin"_s);
    QCOMPARE(w.findChild<ZubButton *>(u"startButton"_s)->text(), u" 일시정지"_s);
    QCOMPARE(WindowTestKit::label(w, "statusFilename"), u"b.bin"_s);
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), u"1/3"_s);

    // The second is placed: the third starts without a press.
    const QString staged = QDir::temp().filePath(u"staged-b"_s);
    QVERIFY(WindowTestKit::writeFile(staged, QByteArray(10, 'b')));
    // This is the handler behind a finished transfer, called directly with the path of the staged
    // file. It moves that file to its target, marks the entry C and chooses the next one before
    // returning, so the checks below need no waiting.
    w.queue().handleDownloadStatus(u"b.bin"_s, staged, u"success"_s);
    QCOMPARE(w.queue().datasources()[1]->stats, u"C"_s);
    QCOMPARE(WindowTestKit::readFile(DownloadQueue::targetPath(*w.queue().datasources()[1])), QByteArray(10, 'b'));
    QVERIFY(!QFileInfo::exists(staged));
    QCOMPARE(w.queue().currentDonwloadIndex(), qsizetype(2));
    QVERIFY(w.queue().isDownloading());
    QCOMPARE(requested.count(), 2);
    QCOMPARE(requested.at(1).at(0).toString(), u"c.bin"_s);
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), u"2/3"_s);
}

// Once the last open entry is placed there is no current entry, yet the per-file display keeps
// showing the finished file at 100%. The saved size is dropped with the placing, as there is
// nothing left to resume.
void TestViewController::lastPlacedLeavesNothingCurrent()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(u"a.bin"_s, 4, u"I"_s)});
    w.updateStartButton(true);
    const QString staged = QDir::temp().filePath(u"staged-a"_s);
    QVERIFY(WindowTestKit::writeFile(staged, QByteArrayLiteral("abcd")));
    ResumeStore::setSavedSize(u"a.bin"_s, u"4"_s);
    w.queue().handleDownloadStatus(u"a.bin"_s, staged, u"success"_s);
    QCOMPARE(w.queue().currentDonwloadIndex(), qsizetype(-1));
    QVERIFY(!w.queue().isDownloading());
    QCOMPARE(w.findChild<ZubButton *>(u"startButton"_s)->text(), u" 다운로드"_s);
    QVERIFY(!ResumeStore::savedSize(u"a.bin"_s));
    QCOMPARE(WindowTestKit::bar(w, "progressCurrent"), 100.0);
    // The entry has 4 bytes, far below the hundredth of a megabyte that the label can show, so
    // both sizes read 0.00MB while the percentage is still right.
    QCOMPARE(WindowTestKit::label(w, "statusCurrent"), u"0.00MB / 0.00MB (100%)"_s);
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), u"1/1"_s);
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    // With every entry complete, a start finds nothing to take and must not ask for an address or
    // set the running flag.
    w.queue().startPressed();
    QCOMPARE(requested.count(), 0);
    QVERIFY(!w.queue().isDownloading());
}

void TestViewController::pauseReportThenStartAsksAgain()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(u"a.bin"_s, 100, u"I"_s)});
    TransferFailure paused;
    paused.kind = TransferFailure::Kind::Cancelled;
    paused.resumeDataKept = true;
    // Goes through the entry point that the manager's reports use, unlike handleDownloadStatus()
    // in the tests above. The result is waited for, since the report need not have taken effect
    // when the call returns.
    w.queue().onDownloadStatus(u"a.bin"_s, std::nullopt, u"pause"_s, paused);
    QVERIFY(WindowTestKit::waitFor([&] { return w.queue().datasources()[0]->stats == u"P"; }));
    QVERIFY(!w.queue().isDownloading());
    ResumeStore::setSavedSize(u"a.bin"_s, u"50"_s);
    // A paused row shows its saved and full sizes in place of a status word. 50 and 100 bytes both
    // round to 0.00MB.
    QCOMPARE(w.tableModel()->statusDisplay(0).text, u"0.00MB / 0.00MB"_s);
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    QTest::mouseClick(w.findChild<ZubButton *>(u"startButton"_s), Qt::LeftButton);
    QCOMPARE(requested.count(), 1);
    QVERIFY(w.queue().isDownloading());
    // Asking for the address does not change the entry yet. It remains P until a transfer really
    // begins, so a failed address request leaves it resumable, as addressAnswers() checks.
    QCOMPARE(w.queue().datasources()[0]->stats, u"P"_s);
}

// Writing stats directly, with no refresh, leaves the index on an entry that is already complete.
// The start has to step over it to b.bin, and the flag and the button must both end up in the
// running state rather than disagree.
void TestViewController::startOnCompleteCurrentKeepsFlagAndButtonInStep()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(u"a.bin"_s, 10), WindowTestKit::entry(u"b.bin"_s, 10)});
    // The current entry completed behind the driver's back (as intake can find it).
    w.queue().datasources()[0]->stats = u"C"_s;
    QCOMPARE(w.queue().currentDonwloadIndex(), qsizetype(0));
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    w.queue().startPressed();
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), u"b.bin"_s);
    QVERIFY(w.queue().isDownloading());
    QCOMPARE(w.findChild<ZubButton *>(u"startButton"_s)->text(), u" 일시정지"_s);
}

// Each row is one answer to an address request, with the alert it should cause. A refusal passes
// the service's msg on as the informative text with an empty message, while failures found on the
// window's side use the message "error" and a text of their own.
void TestViewController::addressAnswers_data()
{
    QTest::addColumn<QByteArray>("json"); // empty: no result at all
    QTest::addColumn<bool>("alerted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("informative");
    const QString network = u"네트워크 연결을 확인하고 다시 시도하세요."_s;
    const QString badAddress = u"다운로드 주소가 올바르지 않습니다."_s;
    // An address request that ends for good names the file.
    QTest::newRow("no answer") << QByteArray() << true << u"error"_s
                               << network + u"\n\n파일 \"a.bin\": 다운로드 주소를 받지 못했습니다"_s;
    QTest::newRow("refused without msg") << QByteArray(R"({"code":"903"})") << true << QString() << QString();
    // A msg that is not a string counts as an empty one. The alert still appears, because it is
    // the code that decides about the refusal.
    QTest::newRow("refused, msg not text") << QByteArray(R"({"code":"903","msg":5})") << true << QString() << QString();
    // The success code is the string "000". A numeric 0 is not taken for it, so this answer is
    // handled as a refusal and its msg is shown.
    QTest::newRow("number code") << QByteArray(R"({"code":0,"msg":"m"})") << true << QString() << u"m"_s;
    QTest::newRow("empty list, empty msg")
        << QByteArray(R"({"code":"000","msg":"","data":[]})") << true << QString() << QString();
    QTest::newRow("data not a list") << QByteArray(R"({"code":"000","msg":"x","data":{}})") << true << QString()
                                     << u"x"_s;
    // The one row without an alert: the list is not empty, but it holds no object that could carry
    // an address. The request still has to end with the running flag cleared.
    QTest::newRow("list of non-objects") << QByteArray(R"({"code":"000","data":[1,2]})") << false << QString()
                                         << QString();
    QTest::newRow("empty address") << QByteArray(R"({"code":"000","data":[{"vf_url":""}]})") << true << u"error"_s
                                   << badAddress;
    // A well-formed address with a scheme that is not for downloading gets the same refusal as an
    // empty one, so the service cannot make the window read a local file.
    QTest::newRow("local file address") << QByteArray(R"({"code":"000","data":[{"vf_url":"file:///etc/passwd"}]})")
                                        << true << u"error"_s << badAddress;
}

// Whatever the answer, the outcome is the same apart from the alert: the queue stops, the button
// returns to its idle title, the entry keeps its P and the downloader has no task for it. The
// result is handed to the handler directly, so no request is sent.
void TestViewController::addressAnswers()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, alerted);
    QFETCH(QString, message);
    QFETCH(QString, informative);
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(u"a.bin"_s, 10, u"P"_s)});
    w.updateStartButton(true);
    w.queue().handleDownloadAddressResult(json.isEmpty() ? std::nullopt : answer(json), w.queue().datasources()[0]);
    QVERIFY(WindowTestKit::waitFor([&] { return !w.queue().isDownloading(); }));
    // The extra wait gives a second alert time to appear. Without it the exact count below could
    // pass before a duplicate was raised.
    QTest::qWait(20);
    QCOMPARE(w.findChild<ZubButton *>(u"startButton"_s)->text(), u" 다운로드"_s);
    QCOMPARE(w.queue().datasources()[0]->stats, u"P"_s);
    QCOMPARE(m_alerts->alerts.size(), alerted ? 1 : 0);
    if (alerted)
        QCOMPARE(m_alerts->alerts[0], qMakePair(message, informative));
    QVERIFY(!w.queue().downloader()->task(u"a.bin"_s));
}

// Checks the whole-queue figure through pause, running and completion of the same entry. It adds
// the full size of complete entries, the written bytes of the running one and the saved bytes of
// paused ones, so no change of state may make it drop.
void TestViewController::wholeQueueFigureNeverRunsBackwards()
{
    ViewController &w = *m_window;
    // The saved sizes must be stored before setQueue(), because the label is compared right after
    // it. The sum is 100 + 40 + 20 = 160 of 300 MB, and 53.3% is shown as 53%.
    ResumeStore::setSavedSize(u"b.bin"_s, QString::number(qint64(40 * MiB)));
    ResumeStore::setSavedSize(u"c.bin"_s, QString::number(qint64(20 * MiB)));
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(u"a.bin"_s, 100 * MiB, u"C"_s),
                             WindowTestKit::entry(u"b.bin"_s, 100 * MiB, u"P"_s),
                             WindowTestKit::entry(u"c.bin"_s, 100 * MiB, u"P"_s)});
    // Every paused entry's saved bytes count, not only the current one's.
    QCOMPARE(WindowTestKit::label(w, "statusAll"), u"160.00MB / 300.00MB (53%)"_s);
    // The same figure while b runs on from its saved bytes, and after a placing's refresh.
    w.queue().datasources()[1]->stats = u"I"_s;
    w.queue().entryChanged(1);
    // The first report after a resume repeats the 40 MB already saved. Counting both the saved
    // bytes and the reported ones would give 200 here, not 160.
    w.queue().applyProgress(u"b.bin"_s, 1048576, qint64(40 * MiB), qint64(100 * MiB));
    QCOMPARE(WindowTestKit::label(w, "statusAll"), u"160.00MB / 300.00MB (53%)"_s);
    // b.bin has moved from 40 to 60 MB, so the sum is 100 + 60 + 20 = 180 of 300 MB, which is 60%.
    w.queue().applyProgress(u"b.bin"_s, 1048576, qint64(60 * MiB), qint64(100 * MiB));
    QCOMPARE(WindowTestKit::label(w, "statusAll"), u"180.00MB / 300.00MB (60%)"_s);
    w.queue().datasources()[1]->stats = u"C"_s;
    w.queue().refresh(false);
    // With b.bin complete its full size counts: 100 + 100 + 20 = 220 of 300 MB, 73.3% shown as
    // 73%. c.bin still adds its saved 20 MB although it has not been resumed.
    QCOMPARE(WindowTestKit::label(w, "statusAll"), u"220.00MB / 300.00MB (73%)"_s);
}

// One report feeds the file display, the queue display, the table row and the saved size together.
// The arguments are the identifier, the speed in bytes per second, the bytes written and the bytes
// expected, here 50 of 200 MB.
void TestViewController::progressReportShowsFileAndQueue()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(u"big.bin"_s, 200 * MiB, u"I"_s)});
    w.queue().applyProgress(u"big.bin"_s, 1048576, 52428800, 209715200);
    QCOMPARE(WindowTestKit::bar(w, "progressCurrent"), 25.0);
    QCOMPARE(WindowTestKit::label(w, "statusCurrent"), u"50.00MB / 200.00MB (25%)"_s);
    QCOMPARE(WindowTestKit::label(w, "statusAll"), u"50.00MB / 200.00MB (25%)"_s);
    QCOMPARE(WindowTestKit::label(w, "statusSpeed"), u"1024.00 KB/S"_s);
    // 150 MB are left at 1 MB per second, which makes 150 seconds, or 00:02:30.
    QCOMPARE(WindowTestKit::label(w, "statusRemaintime"), u"00:02:30"_s);
    // The bytes written are stored as decimal text with the report, so a paused or interrupted
    // entry can count them later.
    QCOMPARE(ResumeStore::savedSize(u"big.bin"_s), std::optional<QString>(u"52428800"_s));
    const FileStatsDisplay cell = w.tableModel()->statusDisplay(0);
    QCOMPARE(cell.text, u"50.00MB / 200.00MB"_s);
    QCOMPARE(cell.barValue, 25.0);
    QCOMPARE(w.tableModel()->remainingText(0), u"00:02:30"_s);
    // The row repaints when the model's repaint timer fires; refreshing the row shows the entry's own state again.
    QSignalSpy changed(w.tableModel(), &QAbstractItemModel::dataChanged);
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 0);
    w.queue().entryChanged(0);
    QCOMPARE(w.tableModel()->statusDisplay(0).text, u"전송중"_s);
}

// The model separates its content from its repaint signals: a cell answers with the new value at
// once, while dataChanged is held back and sent once by flushRepaints() or by the timer. This
// keeps frequent progress reports from repainting the table each time.
void TestViewController::tableRepaintsAreCollected()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(u"a.bin"_s, 100 * MiB, u"I"_s),
                             WindowTestKit::entry(u"b.bin"_s, 100 * MiB, QString()),
                             WindowTestKit::entry(u"c.bin"_s, 100 * MiB, QString())});
    FileTableModel *model = w.tableModel();
    // Sends what setQueue() left waiting, so the spy created next counts only the repaints this
    // test causes.
    model->flushRepaints();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // Several changes of one row: the cells answer at once, the repaint comes once.
    w.queue().applyProgress(u"a.bin"_s, 1024, qint64(10 * MiB), qint64(100 * MiB));
    w.queue().applyProgress(u"a.bin"_s, 1024, qint64(20 * MiB), qint64(100 * MiB));
    QCOMPARE(model->statusDisplay(0).text, u"20.00MB / 100.00MB"_s);
    QCOMPARE(changed.count(), 0);
    model->flushRepaints();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 0);
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 0);

    // A whole-table refresh takes in the rows changed before and after it.
    changed.clear();
    w.queue().entryChanged(1);
    model->refreshAll();
    w.queue().entryChanged(2);
    // A whole refresh also drops the progress shown in a row, so the cell goes back to the word
    // for its entry's own state.
    QCOMPARE(model->statusDisplay(0).text, u"전송중"_s);
    QCOMPARE(changed.count(), 0);
    model->flushRepaints();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model->index(0, 0));
    // One signal spans the first cell to the last cell of row 2. The single rows marked before and
    // after the refresh are covered by it and must not be sent separately.
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model->index(2, model->columnCount() - 1));

    // Nothing left to send; the timer sends what a flush does not.
    model->flushRepaints();
    QCOMPARE(changed.count(), 1);
    model->refreshRow(1);
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).value<QModelIndex>().row(), 1);
}

// Placing a file in a long list should not repaint the whole table. refreshPlaced() has to mark
// the placed row and the rows that showed progress, keep the rows already waiting, and leave the
// others alone.
void TestViewController::placingRepaintsOnlyTheRowsItChanged()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(
        w,
        {WindowTestKit::entry(u"a.bin"_s, 100 * MiB, u"C"_s), WindowTestKit::entry(u"b.bin"_s, 100 * MiB, u"I"_s),
         WindowTestKit::entry(u"c.bin"_s, 100 * MiB, QString()), WindowTestKit::entry(u"d.bin"_s, 100 * MiB, QString()),
         WindowTestKit::entry(u"e.bin"_s, 100 * MiB, QString())});
    FileTableModel *model = w.tableModel();
    w.queue().applyProgress(u"b.bin"_s, 1024, qint64(10 * MiB), qint64(100 * MiB));
    // Row 4 is marked and then flushed along with the rest, so it must not turn up again below. It
    // shows that a sent repaint is forgotten.
    w.queue().entryChanged(4);
    model->flushRepaints();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // Row 1 showed progress, row 3 waits for its repaint, row 0's file was placed.
    w.queue().applyProgress(u"b.bin"_s, 1024, qint64(20 * MiB), qint64(100 * MiB));
    w.queue().entryChanged(3);
    model->refreshPlaced(w.queue().datasources()[0]);
    // Every row shows its entry again at once, as after a whole refresh.
    QCOMPARE(model->statusDisplay(1).text, u"전송중"_s);
    QCOMPARE(model->remainingText(1), FileTableModel::idleRemainingText());
    QCOMPARE(changed.count(), 0);
    model->flushRepaints();
    QSet<int> rows;
    for (const QList<QVariant> &signal : changed) {
        const int row = signal.at(0).value<QModelIndex>().row();
        // Each signal must cover a single row. A signal spanning rows 0 to 3 would also reach the
        // changed ones, but it would repaint row 2 for nothing.
        QCOMPARE(signal.at(1).value<QModelIndex>().row(), row);
        rows.insert(row);
    }
    // Row 0 was placed, row 1 lost its progress display and row 3 was already waiting. Rows 2 and
    // 4 did not change.
    QCOMPARE(rows, (QSet<int>{0, 1, 3}));

    // A whole refresh already waiting stays whole.
    changed.clear();
    model->refreshAll();
    // The order is the point here: a narrower request coming after a whole refresh must not reduce
    // it to single rows.
    model->refreshPlaced(w.queue().datasources()[0]);
    model->flushRepaints();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model->index(0, 0));
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model->index(4, model->columnCount() - 1));
}

// A complete entry counts in full and the running one by its reported bytes: 100 + 50 of 200 MB is
// 75%. The speed of 0 gives no basis for a remaining time, so the label says it cannot be measured
// and nothing is divided by zero.
void TestViewController::wholeQueueCountsCompleteAndRunning()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(
        w, {WindowTestKit::entry(u"a.bin"_s, 100 * MiB, u"C"_s), WindowTestKit::entry(u"b.bin"_s, 100 * MiB, u"I"_s)});
    w.queue().applyProgress(u"b.bin"_s, 0, qint64(50 * MiB), qint64(100 * MiB));
    QCOMPARE(WindowTestKit::label(w, "statusAll"), u"150.00MB / 200.00MB (75%)"_s);
    QCOMPARE(WindowTestKit::bar(w, "progressAll"), 75.0);
    QCOMPARE(WindowTestKit::label(w, "statusRemaintime"), u"측정불가"_s);
}

// Three ways to a useless divisor: an expected size of 0, a length of -1 as Qt reports it when the
// server names none, and a queue whose sizes add up to 0.
void TestViewController::divisionsByZeroShowZero_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<qint64>("written");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("expected 0") << 100.0 << qint64(0) << qint64(0);
    QTest::newRow("no length") << 100.0 << qint64(50) << qint64(-1);
    QTest::newRow("queue total 0") << 0.0 << qint64(10) << qint64(0);
}

void TestViewController::divisionsByZeroShowZero()
{
    QFETCH(double, size);
    QFETCH(qint64, written);
    QFETCH(qint64, expected);
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(u"z.bin"_s, size, u"I"_s)});
    w.queue().applyProgress(u"z.bin"_s, 100, written, expected);
    QCOMPARE(WindowTestKit::bar(w, "progressCurrent"), 0.0);
    QVERIFY(WindowTestKit::label(w, "statusCurrent").endsWith(u"(0%)"_s));
    QCOMPARE(w.tableModel()->statusDisplay(0).barValue, 0.0);
    // Only the row with size 0 has a queue total of 0. In the other rows the total is 100 bytes,
    // so the queue bar need not be 0 there.
    if (size == 0.0) {
        QCOMPARE(WindowTestKit::bar(w, "progressAll"), 0.0);
        QVERIFY(WindowTestKit::label(w, "statusAll").endsWith(u"(0%)"_s));
    }
    // A current entry of size 0 with a saved size.
    WindowTestKit::setQueue(w, {WindowTestKit::entry(u"y.bin"_s, 0, u"P"_s)});
    // Stored after setQueue(), so the refresh below is what brings it into the display. 500 saved
    // bytes over a size of 0 must give 0% rather than an infinite or capped figure.
    ResumeStore::setSavedSize(u"y.bin"_s, u"500"_s);
    w.queue().refresh(false);
    QCOMPARE(WindowTestKit::bar(w, "progressCurrent"), 0.0);
    QCOMPARE(WindowTestKit::label(w, "statusCurrent"), u"0.00MB / 0.00MB (0%)"_s);
    QCOMPARE(WindowTestKit::bar(w, "progressAll"), 0.0);
}

// Remaining times from reports are temporary. At 10 bytes per second p.bin has 500 bytes left,
// which is 50 seconds, and r.bin has 900, which is 00:01:30. After reload() the paused row shows
// its pause text again and the others return to the idle time.
void TestViewController::reloadKeepsPausedRemainingTime()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(u"p.bin"_s, 1000, u"P"_s),
                             WindowTestKit::entry(u"r.bin"_s, 1000, u"I"_s), WindowTestKit::entry(u"w.bin"_s, 1000)});
    // A paused row says so; while reports come for it, they show.
    QCOMPARE(w.tableModel()->remainingText(0), u"일시정지"_s);
    w.queue().applyProgress(u"p.bin"_s, 10, 500, 1000);
    w.queue().applyProgress(u"r.bin"_s, 10, 100, 1000);
    QCOMPARE(w.tableModel()->remainingText(0), u"00:00:50"_s);
    QCOMPARE(w.tableModel()->remainingText(1), u"00:01:30"_s);
    w.queue().reload();
    QCOMPARE(w.tableModel()->remainingText(0), u"일시정지"_s);
    QCOMPARE(w.tableModel()->remainingText(1), u"00:00:00"_s);
    QCOMPARE(w.tableModel()->remainingText(2), u"00:00:00"_s);
    // The status cell shows the entry again after the reload.
    QCOMPARE(w.tableModel()->statusDisplay(1).text, u"전송중"_s);
}

// The %d in the title must come out unchanged in both the cell and its tooltip, which would fail
// if a title were ever used as a format string. Sizes switch units: 1536 MB is shown as 1.50GB,
// 350 MB stays in MB.
void TestViewController::tableCellsShowEntries()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(u"a.bin"_s, 1.5 * 1024 * MiB, u"C"_s, u"제목 %d.mp4"_s),
                             WindowTestKit::entry(u"b.bin"_s, 350 * MiB)});
    FileTableModel *model = w.tableModel();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, 0).data().toString(), u"제목 %d.mp4"_s);
    QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), u"제목 %d.mp4"_s);
    QCOMPARE(model->index(0, 3).data().toString(), u"1.50GB"_s);
    QCOMPARE(model->index(1, 3).data().toString(), u"350.00MB"_s);
    QCOMPARE(model->index(0, 1).data().toString(), u"완료"_s);
    QCOMPARE(model->index(1, 1).data().toString(), u"대기중"_s);
    // The role hands out the entry itself, and the comparison holds only if it is the same shared
    // entry that the queue has, not an equal copy.
    QCOMPARE(model->index(1, 1).data(FileTableModel::FileRole).value<List::FileRef>(), w.queue().datasources()[1]);
    QCOMPARE(model->index(1, 2).data().toString(), u"00:00:00"_s);
    // The table paints rows from the model (no widget per row).
    auto *table = w.findChild<QTableView *>(u"tableView"_s);
    QVERIFY(!table->indexWidget(model->index(0, 1)));
    // Grabbing the table makes it paint into a picture, which runs the drawing of its cells even
    // offscreen.
    QVERIFY(!table->grab().isNull());
}

// The target path comes from the item title and the file title. Both are split at slashes, and
// empty parts, "." and ".." are dropped: "../../x" with "../y.bin" leaves x and y.bin, so the file
// lands in x/y.bin below the download folder.
void TestViewController::placement_data()
{
    QTest::addColumn<QString>("itemTitle");
    QTest::addColumn<QString>("fileTitle");
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("plain") << u"자료"_s << u"file.bin"_s << u"자료/file.bin"_s;
    QTest::newRow("percent") << u"50%"_s << u"%d%s%@.bin"_s << u"50%/%d%s%@.bin"_s;
    QTest::newRow("slashes add levels") << u"a/b"_s << u"c/d.bin"_s << u"a/b/c/d.bin"_s;
    QTest::newRow("dot-dot cannot climb") << u"../../x"_s << u"../y.bin"_s << u"x/y.bin"_s;
    QTest::newRow("absolute titles stay inside") << u"/etc"_s << u"/passwd"_s << u"etc/passwd"_s;
    QTest::newRow("dots and empties") << u"./a//."_s << u"b/./c"_s << u"a/b/c"_s;
    // When dropping the parts leaves nothing of either title, the entry's own file name is used,
    // so the target can never be the download folder itself.
    QTest::newRow("nothing left of the titles") << u".."_s << u"../."_s << u"n.bin"_s;
    QTest::newRow("empty item title") << QString() << u"f.bin"_s << u"f.bin"_s;
}

// Places a staged file for each pair of titles and checks the computed path, the content and the
// entry's state.
void TestViewController::placement()
{
    QFETCH(QString, itemTitle);
    QFETCH(QString, fileTitle);
    QFETCH(QString, relativePath);
    ViewController &w = *m_window;
    auto file = WindowTestKit::entry(u"n.bin"_s, 3, u"I"_s, QString(), itemTitle);
    file->vf_title = fileTitle;
    WindowTestKit::setQueue(w, {file});
    const QString staged = QDir::temp().filePath(u"staged-n"_s);
    QVERIFY(WindowTestKit::writeFile(staged, QByteArrayLiteral("new")));
    w.queue().placeFinishedFile(u"n.bin"_s, staged);
    const QString folder = AppShell::defaultDownloadFolderPath();
    // The folder path already ends in a slash, so the relative path is appended without another
    // one.
    QCOMPARE(DownloadQueue::targetPath(*file), folder + relativePath);
    QCOMPARE(WindowTestKit::readFile(folder + relativePath), QByteArrayLiteral("new"));
    QCOMPARE(file->stats, u"C"_s);
    // Canonical paths resolve links and any "..", so this compares where the file really is. The
    // slash after the folder keeps a sibling whose name merely begins the same way from passing.
    QVERIFY(
        QFileInfo(folder + relativePath).canonicalFilePath().startsWith(QFileInfo(folder).canonicalFilePath() + u'/'));
}

// A file already at the target is replaced as a whole. The old content is longer than the new one,
// so writing over it in place would leave a tail that the comparison finds.
void TestViewController::placementReplacesExistingFile()
{
    ViewController &w = *m_window;
    auto file = WindowTestKit::entry(u"r.bin"_s, 3, u"I"_s);
    WindowTestKit::setQueue(w, {file});
    const QString target = DownloadQueue::targetPath(*file);
    QVERIFY(WindowTestKit::writeFile(target, QByteArrayLiteral("old old old")));
    const QString staged = QDir::temp().filePath(u"staged-r"_s);
    QVERIFY(WindowTestKit::writeFile(staged, QByteArrayLiteral("new")));
    w.queue().placeFinishedFile(u"r.bin"_s, staged);
    QCOMPARE(WindowTestKit::readFile(target), QByteArrayLiteral("new"));
    QCOMPARE(file->stats, u"C"_s);
}

// A placing that fails marks the entry F, keeps the staged file and raises one alert naming both
// paths, and a later start tries the placing again. The second entry is complete already, so the
// driver has nothing else to move on to.
void TestViewController::placementFailureMarksFailed()
{
    ViewController &w = *m_window;
    auto file = WindowTestKit::entry(u"f.bin"_s, 3, u"I"_s);
    WindowTestKit::setQueue(w, {file, WindowTestKit::entry(u"g.bin"_s, 3, u"C"_s)});
    // A folder is in the file's place: nothing may be replaced, the staged file stays.
    const QString target = DownloadQueue::targetPath(*file);
    // The folder has content, so it cannot be removed as an empty one to make way for the file.
    QVERIFY(QDir().mkpath(target + u"/inside"_s));
    const QString staged = QDir::temp().filePath(u"staged-f"_s);
    QVERIFY(WindowTestKit::writeFile(staged, QByteArrayLiteral("abc")));
    ResumeStore::setSavedSize(u"f.bin"_s, u"3"_s);
    // Has to exist before the placing, because the error line is printed during that call.
    StdoutCapture out;
    w.queue().placeFinishedFile(u"f.bin"_s, staged);
    QCOMPARE(file->stats, u"F"_s);
    QVERIFY(out.text().contains(u"Error : "_s));
    QVERIFY(QFileInfo(target + u"/inside"_s).isDir());
    QCOMPARE(WindowTestKit::readFile(staged), QByteArrayLiteral("abc"));
    QVERIFY(!ResumeStore::savedSize(u"f.bin"_s));
    // The whole file is here: it is not fetched again. Nothing else is left, so the queue stands
    // still with the entry current, and one alert says why and where.
    QCOMPARE(w.queue().currentDonwloadIndex(), qsizetype(0));
    QVERIFY(!w.queue().isDownloading());
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty(); }));
    // The count below is exact, so time is given for a second alert that would break it.
    QTest::qWait(20);
    QCOMPARE(m_alerts->alerts.size(), 1);
    QVERIFY2(m_alerts->alerts[0].second.contains(target) && m_alerts->alerts[0].second.contains(staged),
             qPrintable(m_alerts->alerts[0].second));
    // Once the folder is gone a start places the staged file, with no address request.
    QVERIFY(QDir(target).removeRecursively());
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    // The obstacle had to go first, otherwise the placing would fail again. The queue still knows
    // the staged file from the failed attempt, so the entry goes from F to C inside this call,
    // without asking for an address.
    w.queue().startPressed();
    QCOMPARE(file->stats, u"C"_s);
    QCOMPARE(WindowTestKit::readFile(target), QByteArrayLiteral("abc"));
    QVERIFY(!QFileInfo::exists(staged));
    QCOMPARE(requested.count(), 0);
    QCOMPARE(w.queue().currentDonwloadIndex(), qsizetype(-1));
}

// Follows a purchase from the notification through the file list request to the first address
// request. Only vm_idx and vv_idx may reach the query, together with the fixed limit and offset.
void TestViewController::intakeRequestsFileListAndStarts()
{
    ViewController &w = *m_window;
    useService();
    // Holds back the answer to the address request, so alpha.bin stays current and running while
    // the checks are made. A held request is not logged either, which is why exactly one logged
    // request is expected although two are sent.
    QVERIFY(m_service.command(u"api buy_action_mac.php stall"_s));
    m_service.clearRequests();
    QSignalSpy handled(&w.queue(), &DownloadQueue::fileListHandled);
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    NotificationCenter::defaultCenter().post(
        AppShell::changeNotification(), {},
        {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}, {u"other"_s, u"ignored"_s}});
    QVERIFY(handled.wait(20000));
    // The signal carries the number of entries that were appended, not the length of the list
    // received. The repeated intake further down gets 0 for the same list.
    QCOMPARE(handled.at(0).at(0).value<qsizetype>(), qsizetype(3));
    // The service logs a request once it has answered: a moment after the window has the answer.
    QTRY_COMPARE(m_service.requests().size(), 1);
    const QString line = m_service.requests().first();
    for (const char *part :
         {"/qelmo/native/buy_filelist_mac.php?", "vm_idx=1001", "vv_idx=2002", "limit=0", "offset=200"})
        QVERIFY2(line.contains(QLatin1String(part)), qPrintable(line));
    QVERIFY(!line.contains(QLatin1String("other=")));

    QCOMPARE(w.queue().datasources().size(), qsizetype(3));
    QCOMPARE(w.queue().datasources()[0]->file_name, u"alpha.bin"_s);
    QCOMPARE(w.queue().datasources()[1]->file_name, u"beta.bin"_s);
    QCOMPARE(w.queue().datasources()[2]->file_name, u"gamma.bin"_s);
    QCOMPARE(w.queue().datasources()[1]->size, 1048576.0);
    // The first starts at once; the others wait.
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), u"alpha.bin"_s);
    QVERIFY(w.queue().isDownloading());
    QCOMPARE(w.queue().currentDonwloadIndex(), qsizetype(0));
    QCOMPARE(w.tableModel()->rowCount(), 3);
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), u"0/3"_s);
    QTRY_VERIFY(w.isVisible());
}

// Both values must be present and must be text. The last row has a number for vv_idx, which is
// ignored rather than converted.
void TestViewController::intakeIgnoresIncompleteParameters_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::newRow("empty") << QVariantMap();
    QTest::newRow("no vv_idx") << QVariantMap{{u"vm_idx"_s, u"1001"_s}};
    QTest::newRow("vv_idx not a text") << QVariantMap{{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, 2002}};
}

// Counts fileListRequested, so it shows that bad parameters stop the intake before a request is
// made, not merely that the answer is dropped.
void TestViewController::intakeIgnoresIncompleteParameters()
{
    QFETCH(QVariantMap, info);
    ViewController &w = *m_window;
    QSignalSpy requested(&w.queue(), &DownloadQueue::fileListRequested);
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {}, info);
    // Another name with good parameters is no intake either.
    w.queue().requestFileList(
        Notification{u"Other.Notification"_s, {}, {{u"vm_idx"_s, u"1"_s}, {u"vv_idx"_s, u"2"_s}}});
    QCOMPARE(requested.count(), 0);
    QVERIFY(w.queue().datasources().isEmpty());
}

// The second intake does go to the service and gets its list, but every file in it is already in
// the queue. The running download must not be disturbed by the repeat.
void TestViewController::intakeOfSamePurchaseAppendsNothing()
{
    ViewController &w = *m_window;
    useService();
    QVERIFY(m_service.command(u"api buy_action_mac.php stall"_s));
    QSignalSpy handled(&w.queue(), &DownloadQueue::fileListHandled);
    const QVariantMap info{{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}};
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {}, info);
    QVERIFY(handled.wait(20000));
    // Keeps the entry itself, so the last comparison also notices an entry that was replaced by a
    // new one with the same content.
    const List::FileRef first = w.queue().datasources()[0];
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {}, info);
    QVERIFY(handled.wait(20000));
    QCOMPARE(handled.at(1).at(0).value<qsizetype>(), qsizetype(0));
    QCOMPARE(w.queue().datasources().size(), qsizetype(3));
    QCOMPARE(w.queue().datasources()[0], first);
}

// The same button enters and leaves full screen. The frame is remembered on the way in, because
// afterwards the window's geometry is that of the screen.
void TestViewController::fullScreenRoundTripRestoresFrame()
{
    ViewController &w = *m_window;
    w.setGeometry(40, 50, 820, 600);
    // Lets the new geometry settle before it is read as the reference, since the window system may
    // apply it with a delay.
    QTest::qWait(20);
    const QRect before = w.geometry();
    QTest::mouseClick(w.findChild<QToolButton *>(u"fullscreenButton"_s), Qt::LeftButton);
    QTRY_VERIFY(w.windowState() & Qt::WindowFullScreen);
    QCOMPARE(w.lastWindowFrame(), before);
    QTest::mouseClick(w.findChild<QToolButton *>(u"fullscreenButton"_s), Qt::LeftButton);
    QTRY_VERIFY(!(w.windowState() & Qt::WindowFullScreen));
    QTRY_COMPARE(w.geometry(), before);
}

// The press lands on a caption label rather than on the window, so this also shows that mouse
// events on plain child widgets reach the dragging code. The window must move by the same offset
// as the pointer.
void TestViewController::dragMovesWindow()
{
    ViewController &w = *m_window;
    w.move(100, 100);
    QTest::qWait(20);
    const QPoint before = w.pos();
    QWidget *background = w.findChild<QLabel *>(u"captionFilename"_s);
    QVERIFY(background);
    const QPoint start = background->rect().center();
    QTest::mousePress(background, Qt::LeftButton, {}, start);
    QTest::mouseMove(background, start + QPoint(30, 20));
    QTest::mouseRelease(background, Qt::LeftButton, {}, start + QPoint(30, 20));
    QTRY_COMPARE(w.pos(), before + QPoint(30, 20));
}

// Quitting goes through a sheet, opened by the terminate button, by confirmQuit() or by the
// notification. Cancelling leaves the program running, and only the first button ends it.
void TestViewController::confirmQuitSheet()
{
    ViewController &w = *m_window;
    QTest::mouseClick(w.findChild<QToolButton *>(u"terminateButton"_s), Qt::LeftButton);
    QMessageBox *sheet = nullptr;
    // The lookup is repeated on every try, so sheet holds the visible box once the check passes.
    QTRY_VERIFY((sheet = w.findChild<QMessageBox *>(u"confirmQuitSheet"_s)) && sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->icon(), QMessageBox::Warning);
    QCOMPARE(sheet->text(), u"전송을 중단합니다."_s);
    QCOMPARE(sheet->informativeText(), u"해당 자료는 [내가 받은 자료]에서 3일간 무료로 다운로드 가능합니다."_s);
    const QList<QAbstractButton *> buttons = sheet->buttons();
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons[0]->text(), u"확인"_s);
    QCOMPARE(buttons[1]->text(), u"취소"_s);
    // A second request while it shows opens no second sheet.
    w.confirmQuit();
    QCOMPARE(w.findChildren<QMessageBox *>().size(), 1);

    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(m_terminated, 0);
    // The cancelled sheet must be gone, not only hidden, before the next part. Otherwise the
    // lookup below could find the old one.
    QTRY_VERIFY(!w.findChild<QMessageBox *>(u"confirmQuitSheet"_s));

    // The terminate-view notification asks the same; confirming ends the program.
    NotificationCenter::defaultCenter().post(AppShell::terminateViewNotification());
    QTRY_VERIFY((sheet = w.findChild<QMessageBox *>(u"confirmQuitSheet"_s)) && sheet->isVisible());
    QTest::mouseClick(sheet->buttons()[0], Qt::LeftButton);
    QTRY_COMPARE(m_terminated, 1);
}

// close() returns false when the window refuses the close event. The window stays visible and
// shows the quit sheet, and nothing is ended until that is answered.
void TestViewController::closingAsksFirst()
{
    ViewController &w = *m_window;
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QTRY_VERIFY(w.findChild<QMessageBox *>(u"confirmQuitSheet"_s));
    QCOMPARE(m_terminated, 0);
}

// Key shortcuts are delivered only to an active window, hence the wait before the first key.
// Ctrl+S works like the start button and toggles, so the second press pauses. Ctrl+A selects the
// rows and Ctrl+Q asks before quitting.
void TestViewController::shortcuts()
{
    ViewController &w = *m_window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    WindowTestKit::setQueue(w, {WindowTestKit::entry(u"a.bin"_s, 10)});
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(w.queue().isDownloading());
    QCOMPARE(requested.count(), 1);
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!w.queue().isDownloading());
    QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w.findChild<QTableView *>(u"tableView"_s)->selectionModel()->selectedRows().size(), 1);
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(w.findChild<QMessageBox *>(u"confirmQuitSheet"_s));
}

// Accepting a folder stores it, shows it, makes it the target for downloads and opens it on the
// desktop. Rejecting does none of this, which is checked first, while the setting is still absent.
void TestViewController::chosenFolderIsStored()
{
    ViewController &w = *m_window;
    DesktopUrlRecorder recorder;
    // Takes over the opening of file addresses, so the test records the call and no file manager
    // starts. The handler is removed again before the recorder goes out of scope.
    QDesktopServices::setUrlHandler(u"file"_s, &recorder, "open");
    const QString chosen = QDir::temp().filePath(u"chosen folder"_s);
    QVERIFY(QDir().mkpath(chosen));

    // This panel is never shown. It only carries a directory for applyChosenFolder(), and being on
    // the stack it is destroyed before its parent window, which cleanup() deletes later.
    QFileDialog panel(&w, QString(), chosen);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setFileMode(QFileDialog::Directory);
    w.applyChosenFolder(QDialog::Rejected, &panel);
    QVERIFY(!UserDefaults::standard().contains(u"downloadPath"_s));
    QVERIFY(recorder.opened.isEmpty());

    w.applyChosenFolder(QDialog::Accepted, &panel);
    QDesktopServices::unsetUrlHandler(u"file"_s);
    QCOMPARE(recorder.opened.size(), 1);
    QCOMPARE(recorder.opened[0], QUrl::fromLocalFile(chosen));
    // The path is stored with a slash at its end, which the path building relies on when it
    // appends the titles directly.
    QCOMPARE(UserDefaults::standard().stringValue(u"downloadPath"_s), chosen + u'/');
    QCOMPARE(WindowTestKit::label(w, "savePathLabel"), chosen + u'/');
    QCOMPARE(DownloadQueue::downloadFolder(), chosen + u'/');

    // The chooser itself: a window-modal panel on the window, for folders only.
    QTest::mouseClick(w.findChild<QPushButton *>(u"savePathButton"_s), Qt::LeftButton);
    QFileDialog *opened = nullptr;
    // The panel made above is also a child of the window, so it is left out of the search. The
    // result is passed on through opened, which the checks below use.
    const auto visiblePanel = [&] {
        for (QFileDialog *dialog : w.findChildren<QFileDialog *>())
            if (dialog != &panel && dialog->isVisible())
                opened = dialog;
        return opened != nullptr;
    };
    QTRY_VERIFY(visiblePanel());
    QCOMPARE(opened->windowModality(), Qt::WindowModal);
    QCOMPARE(opened->fileMode(), QFileDialog::Directory);
    opened->reject();
}

void TestViewController::tenThousandEntries()
{
    ViewController &w = *m_window;
    QList<List::FileRef> records;
    for (int i = 0; i < 10000; ++i) {
        auto record = std::make_shared<List::file>();
        record->vf_url = u"https://h.example/f/%1.bin"_s.arg(i);
        record->vf_size = QString::number(1000 + i);
        record->vf_title = u"파일 %1"_s.arg(i);
        record->vv_title = u"item"_s;
        records.append(record);
    }
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    w.queue().addFileList(records);
    QCOMPARE(w.queue().datasources().size(), qsizetype(10000));
    // However many entries arrive, only the first one asks for an address, and the rest wait for
    // their turn.
    QCOMPARE(requested.count(), 1);
    QCOMPARE(w.tableModel()->rowCount(), 10000);
    QCOMPARE(w.queue().rowForIdentifier(u"9999.bin"_s), qsizetype(9999));
    w.queue().addFileList(records); // all duplicates
    QCOMPARE(w.queue().datasources().size(), qsizetype(10000));
    w.queue().applyProgress(u"0.bin"_s, 100, 500, 1000);
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), u"0/10000"_s);
    QVERIFY(!w.findChild<QTableView *>(u"tableView"_s)->grab().isNull());
}

// Supplies main() with an application object and runs the slots above. The moc file has to be
// included after the class, because a class with Q_OBJECT defined in a source file gets its
// meta-object code that way.
QTEST_MAIN(TestViewController)
#include "tst_viewcontroller.moc"
