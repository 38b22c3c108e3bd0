// The download window driven from its form, offscreen: the outlets, the queue driver with the
// manager's reports sent as the manager sends them, the status display, the intake and the
// window's own behaviour. Address requests go to a closed port unless a test needs the simulated
// service (file lists, held answers), so no transfer starts behind a test's back.
#include "WindowTestKit.h"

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
#include "window/DownloadTarget.h"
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

namespace {

constexpr double MiB = 1024.0 * 1024.0;

std::optional<ZubNetworkResult> answer(const QByteArray &json)
{
    return ZubNetworkResult::decode(QJsonDocument::fromJson(json).object());
}

} // namespace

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
    void failedEntryBeforeWaitingIsRetriedAfterIt();
    void lastPlacedLeavesNothingCurrent();
    void pauseReportThenStartAsksAgain();
    void errorReportMarksFailedOnce();
    void emptyStatusOnlyResetsButton();
    void wholeQueueFigureNeverRunsBackwards();
    void reportsForUnknownIdentifiersChangeNothing();
    void startOnCompleteCurrentKeepsFlagAndButtonInStep();
    void addressAnswers_data();
    void addressAnswers();
    void startWhileAddressOutSendsNoSecondRequest();
    void pauseBeforeAddressCancelsAttempt();
    void progressReportShowsFileAndQueue();
    void tableRepaintsAreCollected();
    void wholeQueueCountsCompleteAndRunning();
    void divisionsByZeroShowZero_data();
    void divisionsByZeroShowZero();
    void reloadKeepsPausedRemainingTime();
    void tableCellsShowEntries();
    void placement_data();
    void placement();
    void placementReplacesExistingFile();
    void placementFailureMarksFailed();
    void prepareEntry_data();
    void prepareEntry();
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
    QByteArray m_closedHost;
    std::unique_ptr<RecordingAlertPresenter> m_alerts;
    std::unique_ptr<ViewController> m_window;
    int m_terminated = 0;
};

void TestViewController::initTestCase()
{
    QVERIFY(m_service.start());
    m_service.applyToEnvironment();
    // A port nobody listens on: address requests fail at once, as without a network.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_closedHost = "127.0.0.1:" + QByteArray::number(probe.serverPort());
    probe.close();
}

void TestViewController::useService()
{
    qputenv("TORVANE_API_HOST", m_service.host().toUtf8());
}

void TestViewController::init()
{
    qputenv("TORVANE_API_HOST", m_closedHost);
    WindowTestKit::cleanState();
    m_alerts = std::make_unique<RecordingAlertPresenter>();
    m_terminated = 0;
    m_window = WindowTestKit::window(&m_terminated);
}

void TestViewController::cleanup()
{
    m_window.reset();
    QCoreApplication::processEvents();
    m_alerts.reset();
    // Held answers go out to nobody once the window is gone.
    QVERIFY(m_service.command(QStringLiteral("api buy_action_mac.php clear")));
}

void TestViewController::formHasEveryOutlet()
{
    ViewController &w = *m_window;
    QVERIFY(w.findChild<QFrame *>(QStringLiteral("scrollView")));
    auto *table = w.findChild<QTableView *>(QStringLiteral("tableView"));
    QVERIFY(table);
    for (const char *name : {"statusFilename", "statusFilecount", "statusSpeed", "statusRemaintime", "statusCurrent",
                             "statusAll", "savePathLabel"})
        QVERIFY2(w.findChild<QLabel *>(QString::fromLatin1(name)), name);
    for (const char *name : {"progressCurrent", "progressAll"})
        QVERIFY2(w.findChild<ZubLevelIndicator *>(QString::fromLatin1(name)), name);
    QVERIFY(w.findChild<QPushButton *>(QStringLiteral("savePathButton")));
    for (const char *name : {"changeTopButton", "changeUpButton", "changeDownButton", "changeBottomButton",
                             "selectallButton", "deletecompleteButton", "deleteButton", "startButton"})
        QVERIFY2(w.findChild<ZubButton *>(QString::fromLatin1(name)), name);
    QVERIFY(w.findChild<ZubWebview *>(QStringLiteral("bannerView")));
    for (const char *name : {"minimizeButton", "fullscreenButton", "terminateButton"})
        QVERIFY2(w.findChild<QToolButton *>(QString::fromLatin1(name)), name);

    // Columns in their order, the status column second and the remaining time third.
    FileTableModel *model = w.tableModel();
    QCOMPARE(table->model(), model);
    QCOMPARE(model->columnCount(), 4);
    QCOMPARE(model->columnIdentifier(0), QStringLiteral("filenamecell"));
    QCOMPARE(model->columnIdentifier(1), QStringLiteral("filestatscell"));
    QCOMPARE(model->columnIdentifier(2), QStringLiteral("fileremaincell"));
    QCOMPARE(model->columnIdentifier(3), QStringLiteral("filesizecell"));

    const QList<QPair<const char *, int>> tags{
        {"changeTopButton", 1}, {"changeUpButton", 2}, {"changeDownButton", 3}, {"changeBottomButton", 4}};
    for (const auto &[name, tag] : tags)
        QCOMPARE(w.findChild<ZubButton *>(QString::fromLatin1(name))->property("tag").toInt(), tag);
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
}

void TestViewController::resetStatusShowsIdleValues()
{
    ViewController &w = *m_window;
    w.resetStatus();
    QCOMPARE(WindowTestKit::label(w, "statusFilename"), QString());
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), QStringLiteral("-/-"));
    QCOMPARE(WindowTestKit::label(w, "statusSpeed"), QStringLiteral("- KB/S"));
    QCOMPARE(WindowTestKit::label(w, "statusRemaintime"), QStringLiteral("00:00:00"));
    QCOMPARE(WindowTestKit::label(w, "statusCurrent"), QString());
    QCOMPARE(WindowTestKit::label(w, "statusAll"), QString());
    QCOMPARE(WindowTestKit::bar(w, "progressCurrent"), 0.0);
    QCOMPARE(WindowTestKit::bar(w, "progressAll"), 0.0);
    QCOMPARE(WindowTestKit::label(w, "savePathLabel"), AppShell::defaultDownloadFolderPath());
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(-1));
    // The view load made both folders.
    QVERIFY(QFileInfo(AppShell::defaultDownloadFolderPath()).isDir());
    QVERIFY(QFileInfo(ZubDownloader::resumeFolderPath()).isDir());
}

void TestViewController::startButtonLook_data()
{
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("foreground");
    QTest::newRow("downloading") << true << QStringLiteral(" 일시정지") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("idle") << false << QStringLiteral(" 다운로드")
                          << QColor::fromRgbF(0.0f, 0.7803921568627451f, 0.23529411764705882f) << QColor(Qt::white);
}

void TestViewController::startButtonLook()
{
    QFETCH(bool, downloading);
    QFETCH(QString, title);
    QFETCH(QColor, background);
    QFETCH(QColor, foreground);
    ViewController &w = *m_window;
    w.updateStartButton(downloading);
    auto *start = w.findChild<ZubButton *>(QStringLiteral("startButton"));
    QCOMPARE(start->text(), title);
    QVERIFY(!start->icon().isNull());
    QCOMPARE(start->bgColor().rgb(), background.rgb());
    QCOMPARE(start->fgColor().rgb(), foreground.rgb());
    QVERIFY(start->isEnabled());
    for (const char *name : {"changeTopButton", "changeUpButton", "changeDownButton", "changeBottomButton",
                             "selectallButton", "deletecompleteButton", "deleteButton"})
        QCOMPARE(w.findChild<ZubButton *>(QString::fromLatin1(name))->isEnabled(), !downloading);
    QVERIFY(w.findChild<QPushButton *>(QStringLiteral("savePathButton"))->isEnabled());
    // The icon is drawn from the project's own picture.
    const QImage image = start->icon().pixmap(18, 18).toImage();
    bool painted = false;
    for (int y = 0; y < image.height() && !painted; ++y)
        for (int x = 0; x < image.width() && !painted; ++x)
            painted = qAlpha(image.pixel(x, y)) > 0;
    QVERIFY(painted);
}

void TestViewController::emptyQueueStartDoesNothing()
{
    ViewController &w = *m_window;
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    QTest::mouseClick(w.findChild<ZubButton *>(QStringLiteral("startButton")), Qt::LeftButton);
    QVERIFY(!w.isDownloading());
    QCOMPARE(requested.count(), 0);
    QCOMPARE(w.findChild<ZubButton *>(QStringLiteral("startButton"))->text(), QStringLiteral(" 다운로드"));
}

void TestViewController::driverTakesFirstIncompleteAndGoesOn()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(QStringLiteral("a.bin"), 10, QStringLiteral("C")),
                             WindowTestKit::entry(QStringLiteral("b.bin"), 10),
                             WindowTestKit::entry(QStringLiteral("c.bin"), 10)});
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    w.refreshStatus(true);
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(1));
    QVERIFY(w.isDownloading());
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("b.bin"));
    QCOMPARE(w.findChild<ZubButton *>(QStringLiteral("startButton"))->text(), QStringLiteral(" 일시정지"));
    QCOMPARE(WindowTestKit::label(w, "statusFilename"), QStringLiteral("b.bin"));
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), QStringLiteral("1/3"));

    // The second is placed: the third starts without a press.
    const QString staged = QDir::temp().filePath(QStringLiteral("staged-b"));
    QVERIFY(WindowTestKit::writeFile(staged, QByteArray(10, 'b')));
    w.handleDownloadStatus(QStringLiteral("b.bin"), staged, QStringLiteral("success"));
    QCOMPARE(w.datasources[1]->stats, QStringLiteral("C"));
    QCOMPARE(WindowTestKit::readFile(ViewController::targetPath(*w.datasources[1])), QByteArray(10, 'b'));
    QVERIFY(!QFileInfo::exists(staged));
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(2));
    QVERIFY(w.isDownloading());
    QCOMPARE(requested.count(), 2);
    QCOMPARE(requested.at(1).at(0).toString(), QStringLiteral("c.bin"));
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), QStringLiteral("2/3"));
}

void TestViewController::failedEntryBeforeWaitingIsRetriedAfterIt()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(QStringLiteral("a.bin"), 10, QStringLiteral("F")),
                             WindowTestKit::entry(QStringLiteral("b.bin"), 10, QStringLiteral("I"))});
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(0));
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    const QString staged = QDir::temp().filePath(QStringLiteral("staged-b2"));
    QVERIFY(WindowTestKit::writeFile(staged, QByteArray(10, 'b')));
    w.handleDownloadStatus(QStringLiteral("b.bin"), staged, QStringLiteral("success"));
    QCOMPARE(w.datasources[1]->stats, QStringLiteral("C"));
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(0));
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("a.bin"));
}

void TestViewController::lastPlacedLeavesNothingCurrent()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(QStringLiteral("a.bin"), 4, QStringLiteral("I"))});
    w.updateStartButton(true);
    const QString staged = QDir::temp().filePath(QStringLiteral("staged-a"));
    QVERIFY(WindowTestKit::writeFile(staged, QByteArrayLiteral("abcd")));
    ZubDownloader::setSavedResumeFileSize(QStringLiteral("a.bin"), QStringLiteral("4"));
    w.handleDownloadStatus(QStringLiteral("a.bin"), staged, QStringLiteral("success"));
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(-1));
    QVERIFY(!w.isDownloading());
    QCOMPARE(w.findChild<ZubButton *>(QStringLiteral("startButton"))->text(), QStringLiteral(" 다운로드"));
    QVERIFY(!ZubDownloader::savedResumeFileSize(QStringLiteral("a.bin")));
    QCOMPARE(WindowTestKit::bar(w, "progressCurrent"), 100.0);
    QCOMPARE(WindowTestKit::label(w, "statusCurrent"), QStringLiteral("0.00MB / 0.00MB (100%)"));
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), QStringLiteral("1/1"));
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    w.toggleDownload();
    QCOMPARE(requested.count(), 0);
    QVERIFY(!w.isDownloading());
}

void TestViewController::pauseReportThenStartAsksAgain()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(QStringLiteral("a.bin"), 100, QStringLiteral("I"))});
    TransferFailure paused;
    paused.kind = TransferFailure::Kind::Cancelled;
    paused.resumeDataKept = true;
    w.onDownloadStatus(QStringLiteral("a.bin"), std::nullopt, QStringLiteral("pause"), paused);
    QVERIFY(WindowTestKit::waitFor([&] { return w.datasources[0]->stats == u"P"; }));
    QVERIFY(!w.isDownloading());
    ZubDownloader::setSavedResumeFileSize(QStringLiteral("a.bin"), QStringLiteral("50"));
    QCOMPARE(w.tableModel()->statusDisplay(0).text, QStringLiteral("0.00MB / 0.00MB"));
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    QTest::mouseClick(w.findChild<ZubButton *>(QStringLiteral("startButton")), Qt::LeftButton);
    QCOMPARE(requested.count(), 1);
    QVERIFY(w.isDownloading());
    QCOMPARE(w.datasources[0]->stats, QStringLiteral("P"));
}

void TestViewController::errorReportMarksFailedOnce()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(QStringLiteral("a.bin"), 100, QStringLiteral("I")),
                             WindowTestKit::entry(QStringLiteral("b.bin"), 100)});
    QSignalSpy handled(&w, &ViewController::downloadStatusHandled);
    TransferFailure notStaged;
    notStaged.kind = TransferFailure::Kind::LocalWrite;
    w.onDownloadStatus(QStringLiteral("a.bin"), std::nullopt, QStringLiteral("error"), notStaged);
    QVERIFY(handled.wait());
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty(); }));
    QTest::qWait(20);
    QCOMPARE(m_alerts->alerts.size(), 1);
    QCOMPARE(m_alerts->alerts[0], qMakePair(QStringLiteral("error"), QStringLiteral("Download failed!!!")));
    QCOMPARE(w.datasources[0]->stats, QStringLiteral("F"));
    QCOMPARE(w.tableModel()->statusDisplay(0).text, QStringLiteral("failed"));
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(0));
    QVERIFY(!w.isDownloading());
}

void TestViewController::emptyStatusOnlyResetsButton()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(QStringLiteral("a.bin"), 100, QStringLiteral("I"))});
    w.updateStartButton(true);
    w.handleDownloadStatus(QStringLiteral("a.bin"), std::nullopt, QString());
    QVERIFY(!w.isDownloading());
    QCOMPARE(w.findChild<ZubButton *>(QStringLiteral("startButton"))->text(), QStringLiteral(" 다운로드"));
    QCOMPARE(w.datasources[0]->stats, QStringLiteral("I"));
    QCOMPARE(w.tableModel()->statusDisplay(0).text, QStringLiteral("전송중"));
    QTest::qWait(20);
    QVERIFY(m_alerts->alerts.isEmpty());
}

void TestViewController::reportsForUnknownIdentifiersChangeNothing()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(QStringLiteral("a.bin"), 100)});
    const QString before = WindowTestKit::label(w, "statusAll");
    w.applyProgress(QStringLiteral("gone.bin"), 1000, 50, 100);
    w.handleDownloadStatus(QStringLiteral("gone.bin"), std::nullopt, QStringLiteral("pause"));
    w.handleDownloadStatus(QStringLiteral("gone.bin"), std::nullopt, QStringLiteral("error"));
    const QString staged = QDir::temp().filePath(QStringLiteral("staged-gone"));
    QVERIFY(WindowTestKit::writeFile(staged, QByteArrayLiteral("x")));
    w.handleDownloadStatus(QStringLiteral("gone.bin"), staged, QStringLiteral("success"));
    QCOMPARE(w.datasources.size(), qsizetype(1));
    QCOMPARE(w.datasources[0]->stats, QString());
    QCOMPARE(WindowTestKit::label(w, "statusAll"), before);
    QCOMPARE(WindowTestKit::label(w, "statusSpeed"), QStringLiteral("- KB/S"));
    QVERIFY(!ZubDownloader::savedResumeFileSize(QStringLiteral("gone.bin")));
    QVERIFY(QFileInfo::exists(staged)); // not taken by anyone
}

void TestViewController::startOnCompleteCurrentKeepsFlagAndButtonInStep()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(
        w, {WindowTestKit::entry(QStringLiteral("a.bin"), 10), WindowTestKit::entry(QStringLiteral("b.bin"), 10)});
    // The current entry completed behind the driver's back (as intake can find it).
    w.datasources[0]->stats = QStringLiteral("C");
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(0));
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    w.toggleDownload();
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("b.bin"));
    QVERIFY(w.isDownloading());
    QCOMPARE(w.findChild<ZubButton *>(QStringLiteral("startButton"))->text(), QStringLiteral(" 일시정지"));
}

void TestViewController::addressAnswers_data()
{
    QTest::addColumn<QByteArray>("json"); // empty: no result at all
    QTest::addColumn<bool>("alerted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("informative");
    const QString network = QStringLiteral("네트워크 연결을 확인하고 다시 시도하세요.");
    const QString badAddress = QStringLiteral("다운로드 주소가 올바르지 않습니다.");
    QTest::newRow("no answer") << QByteArray() << true << QStringLiteral("error") << network;
    QTest::newRow("refused with msg") << QByteArray(R"({"code":"903","msg":"없음","data":[]})") << true << QString()
                                      << QStringLiteral("없음");
    QTest::newRow("refused without msg") << QByteArray(R"({"code":"903"})") << true << QString() << QString();
    QTest::newRow("refused, msg not text") << QByteArray(R"({"code":"903","msg":5})") << true << QString() << QString();
    QTest::newRow("number code") << QByteArray(R"({"code":0,"msg":"m"})") << true << QString() << QStringLiteral("m");
    QTest::newRow("empty list, no msg") << QByteArray(R"({"code":"000","data":[]})") << false << QString() << QString();
    QTest::newRow("empty list, empty msg")
        << QByteArray(R"({"code":"000","msg":"","data":[]})") << true << QString() << QString();
    QTest::newRow("data not a list") << QByteArray(R"({"code":"000","msg":"x","data":{}})") << true << QString()
                                     << QStringLiteral("x");
    QTest::newRow("list of non-objects") << QByteArray(R"({"code":"000","data":[1,2]})") << false << QString()
                                         << QString();
    QTest::newRow("address not a URL") << QByteArray(R"({"code":"000","data":[{"vf_url":"::not a url"}]})") << true
                                       << QStringLiteral("error") << badAddress;
    QTest::newRow("empty address") << QByteArray(R"({"code":"000","data":[{"vf_url":""}]})") << true
                                   << QStringLiteral("error") << badAddress;
    QTest::newRow("local file address") << QByteArray(R"({"code":"000","data":[{"vf_url":"file:///etc/passwd"}]})")
                                        << true << QStringLiteral("error") << badAddress;
}

void TestViewController::addressAnswers()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, alerted);
    QFETCH(QString, message);
    QFETCH(QString, informative);
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(QStringLiteral("a.bin"), 10, QStringLiteral("P"))});
    w.updateStartButton(true);
    w.handleDownloadAddressResult(json.isEmpty() ? std::nullopt : answer(json), w.datasources[0]);
    QVERIFY(WindowTestKit::waitFor([&] { return !w.isDownloading(); }));
    QTest::qWait(20);
    QCOMPARE(w.findChild<ZubButton *>(QStringLiteral("startButton"))->text(), QStringLiteral(" 다운로드"));
    QCOMPARE(w.datasources[0]->stats, QStringLiteral("P"));
    QCOMPARE(m_alerts->alerts.size(), alerted ? 1 : 0);
    if (alerted)
        QCOMPARE(m_alerts->alerts[0], qMakePair(message, informative));
    QVERIFY(!w.downloader->task(QStringLiteral("a.bin")));
}

void TestViewController::startWhileAddressOutSendsNoSecondRequest()
{
    ViewController &w = *m_window;
    useService();
    QVERIFY(m_service.command(QStringLiteral("api buy_action_mac.php stall")));
    m_service.clearRequests();
    WindowTestKit::setQueue(w, {WindowTestKit::entry(QStringLiteral("a.bin"), 10)});
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    auto *start = w.findChild<ZubButton *>(QStringLiteral("startButton"));
    QTest::mouseClick(start, Qt::LeftButton); // asks
    QVERIFY(w.isDownloading());
    QTest::mouseClick(start, Qt::LeftButton); // pauses before the answer
    QVERIFY(!w.isDownloading());
    QCOMPARE(start->text(), QStringLiteral(" 다운로드"));
    QTest::mouseClick(start, Qt::LeftButton); // asks again: the answer still out counts
    QVERIFY(w.isDownloading());
    QCOMPARE(start->text(), QStringLiteral(" 일시정지"));
    QCOMPARE(requested.count(), 1);
    QTest::qWait(300);
    QCOMPARE(m_service.countRequests(QStringLiteral("buy_action_mac.php")), 0); // held by the service
}

void TestViewController::pauseBeforeAddressCancelsAttempt()
{
    ViewController &w = *m_window;
    useService();
    // The service's own file, so an answer that wrongly starts it would show as a file request.
    auto file = WindowTestKit::entry(QStringLiteral("alpha.bin"), 4096);
    file->vf_idx = QStringLiteral("3001");
    WindowTestKit::setQueue(w, {file});
    m_service.clearRequests();
    QVERIFY(m_service.command(QStringLiteral("api buy_action_mac.php stall")));
    auto *start = w.findChild<ZubButton *>(QStringLiteral("startButton"));
    QTest::mouseClick(start, Qt::LeftButton);
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!w.isDownloading());
    QVERIFY(m_service.command(QStringLiteral("api buy_action_mac.php clear")));
    QVERIFY(m_service.waitForRequest(QStringLiteral("buy_action_mac.php")));
    QTest::qWait(500);
    QVERIFY(!w.isDownloading());
    QCOMPARE(w.datasources[0]->stats, QString());
    QVERIFY(!w.downloader->task(QStringLiteral("alpha.bin")));
    QCOMPARE(m_service.countRequests(QStringLiteral("/files/")), 0);
}

void TestViewController::wholeQueueFigureNeverRunsBackwards()
{
    ViewController &w = *m_window;
    ZubDownloader::setSavedResumeFileSize(QStringLiteral("b.bin"), QString::number(qint64(40 * MiB)));
    ZubDownloader::setSavedResumeFileSize(QStringLiteral("c.bin"), QString::number(qint64(20 * MiB)));
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(QStringLiteral("a.bin"), 100 * MiB, QStringLiteral("C")),
                             WindowTestKit::entry(QStringLiteral("b.bin"), 100 * MiB, QStringLiteral("P")),
                             WindowTestKit::entry(QStringLiteral("c.bin"), 100 * MiB, QStringLiteral("P"))});
    // Every paused entry's saved bytes count, not only the current one's.
    QCOMPARE(WindowTestKit::label(w, "statusAll"), QStringLiteral("160.00MB / 300.00MB (53%)"));
    // The same figure while b runs on from its saved bytes, and after a placing's refresh.
    w.datasources[1]->stats = QStringLiteral("I");
    w.refreshRow(1);
    w.applyProgress(QStringLiteral("b.bin"), 1048576, qint64(40 * MiB), qint64(100 * MiB));
    QCOMPARE(WindowTestKit::label(w, "statusAll"), QStringLiteral("160.00MB / 300.00MB (53%)"));
    w.applyProgress(QStringLiteral("b.bin"), 1048576, qint64(60 * MiB), qint64(100 * MiB));
    QCOMPARE(WindowTestKit::label(w, "statusAll"), QStringLiteral("180.00MB / 300.00MB (60%)"));
    w.datasources[1]->stats = QStringLiteral("C");
    w.refreshStatus(false);
    QCOMPARE(WindowTestKit::label(w, "statusAll"), QStringLiteral("220.00MB / 300.00MB (73%)"));
}

void TestViewController::progressReportShowsFileAndQueue()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w, {WindowTestKit::entry(QStringLiteral("big.bin"), 200 * MiB, QStringLiteral("I"))});
    w.applyProgress(QStringLiteral("big.bin"), 1048576, 52428800, 209715200);
    QCOMPARE(WindowTestKit::bar(w, "progressCurrent"), 25.0);
    QCOMPARE(WindowTestKit::label(w, "statusCurrent"), QStringLiteral("50.00MB / 200.00MB (25%)"));
    QCOMPARE(WindowTestKit::label(w, "statusAll"), QStringLiteral("50.00MB / 200.00MB (25%)"));
    QCOMPARE(WindowTestKit::label(w, "statusSpeed"), QStringLiteral("1024.00 KB/S"));
    QCOMPARE(WindowTestKit::label(w, "statusRemaintime"), QStringLiteral("00:02:30"));
    QCOMPARE(ZubDownloader::savedResumeFileSize(QStringLiteral("big.bin")),
             std::optional<QString>(QStringLiteral("52428800")));
    const FileStatsDisplay cell = w.tableModel()->statusDisplay(0);
    QCOMPARE(cell.text, QStringLiteral("50.00MB / 200.00MB"));
    QCOMPARE(cell.barValue, 25.0);
    QCOMPARE(w.tableModel()->remainingText(0), QStringLiteral("00:02:30"));
    // The row repaints when the model's repaint timer fires; refreshing the row shows the entry's own state again.
    QSignalSpy changed(w.tableModel(), &QAbstractItemModel::dataChanged);
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 0);
    w.refreshRow(0);
    QCOMPARE(w.tableModel()->statusDisplay(0).text, QStringLiteral("전송중"));
}

void TestViewController::tableRepaintsAreCollected()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(QStringLiteral("a.bin"), 100 * MiB, QStringLiteral("I")),
                             WindowTestKit::entry(QStringLiteral("b.bin"), 100 * MiB, QString()),
                             WindowTestKit::entry(QStringLiteral("c.bin"), 100 * MiB, QString())});
    FileTableModel *model = w.tableModel();
    model->flushRepaints();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // Several changes of one row: the cells answer at once, the repaint comes once.
    w.applyProgress(QStringLiteral("a.bin"), 1024, qint64(10 * MiB), qint64(100 * MiB));
    w.applyProgress(QStringLiteral("a.bin"), 1024, qint64(20 * MiB), qint64(100 * MiB));
    QCOMPARE(model->statusDisplay(0).text, QStringLiteral("20.00MB / 100.00MB"));
    QCOMPARE(changed.count(), 0);
    model->flushRepaints();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 0);
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 0);

    // A whole-table refresh takes in the rows changed before and after it.
    changed.clear();
    w.refreshRow(1);
    model->refreshAll();
    w.refreshRow(2);
    QCOMPARE(model->statusDisplay(0).text, QStringLiteral("전송중"));
    QCOMPARE(changed.count(), 0);
    model->flushRepaints();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model->index(0, 0));
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model->index(2, model->columnCount() - 1));

    // Nothing left to send; the timer sends what a flush does not.
    model->flushRepaints();
    QCOMPARE(changed.count(), 1);
    model->refreshRow(1);
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).value<QModelIndex>().row(), 1);
}

void TestViewController::wholeQueueCountsCompleteAndRunning()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(QStringLiteral("a.bin"), 100 * MiB, QStringLiteral("C")),
                             WindowTestKit::entry(QStringLiteral("b.bin"), 100 * MiB, QStringLiteral("I"))});
    w.applyProgress(QStringLiteral("b.bin"), 0, qint64(50 * MiB), qint64(100 * MiB));
    QCOMPARE(WindowTestKit::label(w, "statusAll"), QStringLiteral("150.00MB / 200.00MB (75%)"));
    QCOMPARE(WindowTestKit::bar(w, "progressAll"), 75.0);
    QCOMPARE(WindowTestKit::label(w, "statusRemaintime"), QStringLiteral("측정불가"));
}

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
    WindowTestKit::setQueue(w, {WindowTestKit::entry(QStringLiteral("z.bin"), size, QStringLiteral("I"))});
    w.applyProgress(QStringLiteral("z.bin"), 100, written, expected);
    QCOMPARE(WindowTestKit::bar(w, "progressCurrent"), 0.0);
    QVERIFY(WindowTestKit::label(w, "statusCurrent").endsWith(QStringLiteral("(0%)")));
    QCOMPARE(w.tableModel()->statusDisplay(0).barValue, 0.0);
    if (size == 0.0) {
        QCOMPARE(WindowTestKit::bar(w, "progressAll"), 0.0);
        QVERIFY(WindowTestKit::label(w, "statusAll").endsWith(QStringLiteral("(0%)")));
    }
    // A current entry of size 0 with a saved size.
    WindowTestKit::setQueue(w, {WindowTestKit::entry(QStringLiteral("y.bin"), 0, QStringLiteral("P"))});
    ZubDownloader::setSavedResumeFileSize(QStringLiteral("y.bin"), QStringLiteral("500"));
    w.refreshStatus(false);
    QCOMPARE(WindowTestKit::bar(w, "progressCurrent"), 0.0);
    QCOMPARE(WindowTestKit::label(w, "statusCurrent"), QStringLiteral("0.00MB / 0.00MB (0%)"));
    QCOMPARE(WindowTestKit::bar(w, "progressAll"), 0.0);
}

void TestViewController::reloadKeepsPausedRemainingTime()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(QStringLiteral("p.bin"), 1000, QStringLiteral("P")),
                             WindowTestKit::entry(QStringLiteral("r.bin"), 1000, QStringLiteral("I")),
                             WindowTestKit::entry(QStringLiteral("w.bin"), 1000)});
    QCOMPARE(w.tableModel()->remainingText(0), QStringLiteral("00:00:00"));
    w.applyProgress(QStringLiteral("p.bin"), 10, 500, 1000);
    w.applyProgress(QStringLiteral("r.bin"), 10, 100, 1000);
    QCOMPARE(w.tableModel()->remainingText(0), QStringLiteral("00:00:50"));
    QCOMPARE(w.tableModel()->remainingText(1), QStringLiteral("00:01:30"));
    w.reloadTable();
    QCOMPARE(w.tableModel()->remainingText(0), QStringLiteral("00:00:50"));
    QCOMPARE(w.tableModel()->remainingText(1), QStringLiteral("00:00:00"));
    QCOMPARE(w.tableModel()->remainingText(2), QStringLiteral("00:00:00"));
    // The status cell shows the entry again after the reload.
    QCOMPARE(w.tableModel()->statusDisplay(1).text, QStringLiteral("전송중"));
}

void TestViewController::tableCellsShowEntries()
{
    ViewController &w = *m_window;
    WindowTestKit::setQueue(w,
                            {WindowTestKit::entry(QStringLiteral("a.bin"), 1.5 * 1024 * MiB, QStringLiteral("C"),
                                                  QStringLiteral("제목 %d.mp4")),
                             WindowTestKit::entry(QStringLiteral("b.bin"), 350 * MiB)});
    FileTableModel *model = w.tableModel();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("제목 %d.mp4"));
    QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("제목 %d.mp4"));
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("1.50GB"));
    QCOMPARE(model->index(1, 3).data().toString(), QStringLiteral("350.00MB"));
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("완료"));
    QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("대기중"));
    QCOMPARE(model->index(1, 1).data(FileTableModel::FileRole).value<List::FileRef>(), w.datasources[1]);
    QCOMPARE(model->index(1, 2).data().toString(), QStringLiteral("00:00:00"));
    // The table paints rows from the model (no widget per row).
    auto *table = w.findChild<QTableView *>(QStringLiteral("tableView"));
    QVERIFY(!table->indexWidget(model->index(0, 1)));
    QVERIFY(!table->grab().isNull());
}

void TestViewController::placement_data()
{
    QTest::addColumn<QString>("itemTitle");
    QTest::addColumn<QString>("fileTitle");
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("plain") << QStringLiteral("자료") << QStringLiteral("file.bin") << QStringLiteral("자료/file.bin");
    QTest::newRow("percent") << QStringLiteral("50%") << QStringLiteral("%d%s%@.bin")
                             << QStringLiteral("50%/%d%s%@.bin");
    QTest::newRow("slashes add levels") << QStringLiteral("a/b") << QStringLiteral("c/d.bin")
                                        << QStringLiteral("a/b/c/d.bin");
    QTest::newRow("dot-dot cannot climb")
        << QStringLiteral("../../x") << QStringLiteral("../y.bin") << QStringLiteral("x/y.bin");
    QTest::newRow("absolute titles stay inside")
        << QStringLiteral("/etc") << QStringLiteral("/passwd") << QStringLiteral("etc/passwd");
    QTest::newRow("dots and empties") << QStringLiteral("./a//.") << QStringLiteral("b/./c") << QStringLiteral("a/b/c");
    QTest::newRow("nothing left of the titles")
        << QStringLiteral("..") << QStringLiteral("../.") << QStringLiteral("n.bin");
    QTest::newRow("empty item title") << QString() << QStringLiteral("f.bin") << QStringLiteral("f.bin");
}

void TestViewController::placement()
{
    QFETCH(QString, itemTitle);
    QFETCH(QString, fileTitle);
    QFETCH(QString, relativePath);
    ViewController &w = *m_window;
    auto file = WindowTestKit::entry(QStringLiteral("n.bin"), 3, QStringLiteral("I"), QString(), itemTitle);
    file->vf_title = fileTitle;
    WindowTestKit::setQueue(w, {file});
    const QString staged = QDir::temp().filePath(QStringLiteral("staged-n"));
    QVERIFY(WindowTestKit::writeFile(staged, QByteArrayLiteral("new")));
    w.placeFinishedFile(QStringLiteral("n.bin"), staged);
    const QString folder = AppShell::defaultDownloadFolderPath();
    QCOMPARE(ViewController::targetPath(*file), folder + relativePath);
    QCOMPARE(WindowTestKit::readFile(folder + relativePath), QByteArrayLiteral("new"));
    QCOMPARE(file->stats, QStringLiteral("C"));
    QVERIFY(
        QFileInfo(folder + relativePath).canonicalFilePath().startsWith(QFileInfo(folder).canonicalFilePath() + u'/'));
}

void TestViewController::placementReplacesExistingFile()
{
    ViewController &w = *m_window;
    auto file = WindowTestKit::entry(QStringLiteral("r.bin"), 3, QStringLiteral("I"));
    WindowTestKit::setQueue(w, {file});
    const QString target = ViewController::targetPath(*file);
    QVERIFY(WindowTestKit::writeFile(target, QByteArrayLiteral("old old old")));
    const QString staged = QDir::temp().filePath(QStringLiteral("staged-r"));
    QVERIFY(WindowTestKit::writeFile(staged, QByteArrayLiteral("new")));
    w.placeFinishedFile(QStringLiteral("r.bin"), staged);
    QCOMPARE(WindowTestKit::readFile(target), QByteArrayLiteral("new"));
    QCOMPARE(file->stats, QStringLiteral("C"));
}

void TestViewController::placementFailureMarksFailed()
{
    ViewController &w = *m_window;
    auto file = WindowTestKit::entry(QStringLiteral("f.bin"), 3, QStringLiteral("I"));
    WindowTestKit::setQueue(w, {file, WindowTestKit::entry(QStringLiteral("g.bin"), 3, QStringLiteral("C"))});
    // A folder is in the file's place: nothing may be replaced, the staged file stays.
    const QString target = ViewController::targetPath(*file);
    QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    const QString staged = QDir::temp().filePath(QStringLiteral("staged-f"));
    QVERIFY(WindowTestKit::writeFile(staged, QByteArrayLiteral("abc")));
    ZubDownloader::setSavedResumeFileSize(QStringLiteral("f.bin"), QStringLiteral("3"));
    StdoutCapture out;
    w.placeFinishedFile(QStringLiteral("f.bin"), staged);
    QCOMPARE(file->stats, QStringLiteral("F"));
    QVERIFY(out.text().contains(QStringLiteral("Error : ")));
    QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
    QCOMPARE(WindowTestKit::readFile(staged), QByteArrayLiteral("abc"));
    QVERIFY(!ZubDownloader::savedResumeFileSize(QStringLiteral("f.bin")));
    // The whole file is here: it is not fetched again. Nothing else is left, so the queue stands
    // still with the entry current, and one alert says why and where.
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(0));
    QVERIFY(!w.isDownloading());
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty(); }));
    QTest::qWait(20);
    QCOMPARE(m_alerts->alerts.size(), 1);
    QVERIFY2(m_alerts->alerts[0].second.contains(target) && m_alerts->alerts[0].second.contains(staged),
             qPrintable(m_alerts->alerts[0].second));
    // Once the folder is gone a start places the staged file, with no address request.
    QVERIFY(QDir(target).removeRecursively());
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    w.toggleDownload();
    QCOMPARE(file->stats, QStringLiteral("C"));
    QCOMPARE(WindowTestKit::readFile(target), QByteArrayLiteral("abc"));
    QVERIFY(!QFileInfo::exists(staged));
    QCOMPARE(requested.count(), 0);
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(-1));
}

void TestViewController::prepareEntry_data()
{
    QTest::addColumn<QString>("vfUrl");
    QTest::addColumn<QString>("vfSize");
    QTest::addColumn<int>("existingBytes"); // -1: no file at the target; -2: a link to 1000 bytes
    QTest::addColumn<QString>("savedSize"); // "-": no size entry
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("stats");
    const QString url = QStringLiteral("https://h.example/files/x/abc.bin");
    QTest::newRow("waiting") << url << QStringLiteral("1000") << -1 << QStringLiteral("-") << QStringLiteral("abc.bin")
                             << 1000.0 << QString();
    QTest::newRow("complete on disk") << url << QStringLiteral("1000") << 1000 << QStringLiteral("-")
                                      << QStringLiteral("abc.bin") << 1000.0 << QStringLiteral("C");
    QTest::newRow("link to a file of the size") << url << QStringLiteral("1000") << -2 << QStringLiteral("-")
                                                << QStringLiteral("abc.bin") << 1000.0 << QString();
    QTest::newRow("other size on disk") << url << QStringLiteral("1000") << 10 << QStringLiteral("5")
                                        << QStringLiteral("abc.bin") << 1000.0 << QString();
    QTest::newRow("saved one megabyte") << url << QStringLiteral("2000000") << -1 << QStringLiteral("1048576")
                                        << QStringLiteral("abc.bin") << 2000000.0 << QStringLiteral("P");
    QTest::newRow("saved 0") << url << QStringLiteral("1000") << -1 << QStringLiteral("0") << QStringLiteral("abc.bin")
                             << 1000.0 << QString();
    QTest::newRow("saved not a number") << url << QStringLiteral("1000") << -1 << QStringLiteral("12ab")
                                        << QStringLiteral("abc.bin") << 1000.0 << QString();
    QTest::newRow("saved with a blank") << url << QStringLiteral("1000") << -1 << QStringLiteral(" 12")
                                        << QStringLiteral("abc.bin") << 1000.0 << QString();
    QTest::newRow("query dropped") << QStringLiteral("https://h.example/d/movie.mp4?token=1&x=2") << QStringLiteral("7")
                                   << -1 << QStringLiteral("-") << QStringLiteral("movie.mp4") << 7.0 << QString();
    QTest::newRow("size with unit") << url << QStringLiteral("12MB") << -1 << QStringLiteral("-")
                                    << QStringLiteral("abc.bin") << 0.0 << QString();
    QTest::newRow("size nan") << url << QStringLiteral("nan") << -1 << QStringLiteral("-") << QStringLiteral("abc.bin")
                              << 0.0 << QString();
    QTest::newRow("no address") << QString() << QStringLiteral("5") << -1 << QStringLiteral("-") << QString() << 5.0
                                << QString();
}

void TestViewController::prepareEntry()
{
    QFETCH(QString, vfUrl);
    QFETCH(QString, vfSize);
    QFETCH(int, existingBytes);
    QFETCH(QString, savedSize);
    QFETCH(QString, fileName);
    QFETCH(double, size);
    QFETCH(QString, stats);
    ViewController &w = *m_window;
    auto record = std::make_shared<List::file>();
    record->vf_url = vfUrl;
    record->vf_size = vfSize;
    record->vf_title = QStringLiteral("t.bin");
    record->vv_title = QStringLiteral("item");
    record->file_name = QStringLiteral("decoded value");
    record->size = 99;
    const QString target = AppShell::defaultDownloadFolderPath() + QStringLiteral("item/t.bin");
    if (existingBytes >= 0)
        QVERIFY(WindowTestKit::writeFile(target, QByteArray(existingBytes, 'x')));
    if (existingBytes == -2) {
        const QString elsewhere = AppShell::defaultDownloadFolderPath() + QStringLiteral("elsewhere.bin");
        QVERIFY(WindowTestKit::writeFile(elsewhere, QByteArray(1000, 'x')));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(QFile::link(elsewhere, target));
    }
    if (savedSize != u"-")
        ZubDownloader::setSavedResumeFileSize(fileName, savedSize);
    // Idle and empty: the entry becomes current and its address is asked for (held here).
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    w.prepareEntry(record);
    QCOMPARE(record->file_name, fileName);
    QCOMPARE(record->size, size);
    QCOMPARE(record->stats, stats);
    QCOMPARE(w.datasources.size(), qsizetype(1));
    QCOMPARE(requested.count(), stats == u"C" ? 0 : 1);
}

void TestViewController::intakeRequestsFileListAndStarts()
{
    ViewController &w = *m_window;
    useService();
    QVERIFY(m_service.command(QStringLiteral("api buy_action_mac.php stall")));
    m_service.clearRequests();
    QSignalSpy handled(&w, &ViewController::fileListHandled);
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {},
                                             {{QStringLiteral("vm_idx"), QStringLiteral("1001")},
                                              {QStringLiteral("vv_idx"), QStringLiteral("2002")},
                                              {QStringLiteral("other"), QStringLiteral("ignored")}});
    QVERIFY(handled.wait(20000));
    QCOMPARE(handled.at(0).at(0).value<qsizetype>(), qsizetype(3));
    // The service logs a request once it has answered: a moment after the window has the answer.
    QTRY_COMPARE(m_service.requests().size(), 1);
    const QString line = m_service.requests().first();
    for (const char *part :
         {"/qelmo/native/buy_filelist_mac.php?", "vm_idx=1001", "vv_idx=2002", "limit=0", "offset=200"})
        QVERIFY2(line.contains(QLatin1String(part)), qPrintable(line));
    QVERIFY(!line.contains(QLatin1String("other=")));

    QCOMPARE(w.datasources.size(), qsizetype(3));
    QCOMPARE(w.datasources[0]->file_name, QStringLiteral("alpha.bin"));
    QCOMPARE(w.datasources[1]->file_name, QStringLiteral("beta.bin"));
    QCOMPARE(w.datasources[2]->file_name, QStringLiteral("gamma.bin"));
    QCOMPARE(w.datasources[1]->size, 1048576.0);
    // The first starts at once; the others wait.
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("alpha.bin"));
    QVERIFY(w.isDownloading());
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(0));
    QCOMPARE(w.tableModel()->rowCount(), 3);
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), QStringLiteral("0/3"));
    QTRY_VERIFY(w.isVisible());
}

void TestViewController::intakeIgnoresIncompleteParameters_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::newRow("empty") << QVariantMap();
    QTest::newRow("no vv_idx") << QVariantMap{{QStringLiteral("vm_idx"), QStringLiteral("1001")}};
    QTest::newRow("vv_idx not a text") << QVariantMap{{QStringLiteral("vm_idx"), QStringLiteral("1001")},
                                                      {QStringLiteral("vv_idx"), 2002}};
}

void TestViewController::intakeIgnoresIncompleteParameters()
{
    QFETCH(QVariantMap, info);
    ViewController &w = *m_window;
    QSignalSpy requested(&w, &ViewController::fileListRequested);
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {}, info);
    // Another name with good parameters is no intake either.
    w.requestFileList(Notification{
        QStringLiteral("Other.Notification"),
        {},
        {{QStringLiteral("vm_idx"), QStringLiteral("1")}, {QStringLiteral("vv_idx"), QStringLiteral("2")}}});
    QCOMPARE(requested.count(), 0);
    QVERIFY(w.datasources.isEmpty());
}

void TestViewController::intakeOfSamePurchaseAppendsNothing()
{
    ViewController &w = *m_window;
    useService();
    QVERIFY(m_service.command(QStringLiteral("api buy_action_mac.php stall")));
    QSignalSpy handled(&w, &ViewController::fileListHandled);
    const QVariantMap info{{QStringLiteral("vm_idx"), QStringLiteral("1001")},
                           {QStringLiteral("vv_idx"), QStringLiteral("2002")}};
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {}, info);
    QVERIFY(handled.wait(20000));
    const List::FileRef first = w.datasources[0];
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {}, info);
    QVERIFY(handled.wait(20000));
    QCOMPARE(handled.at(1).at(0).value<qsizetype>(), qsizetype(0));
    QCOMPARE(w.datasources.size(), qsizetype(3));
    QCOMPARE(w.datasources[0], first);
}

void TestViewController::fullScreenRoundTripRestoresFrame()
{
    ViewController &w = *m_window;
    w.setGeometry(40, 50, 820, 600);
    QTest::qWait(20);
    const QRect before = w.geometry();
    QTest::mouseClick(w.findChild<QToolButton *>(QStringLiteral("fullscreenButton")), Qt::LeftButton);
    QTRY_VERIFY(w.windowState() & Qt::WindowFullScreen);
    QCOMPARE(w.lastWindowFrame, before);
    QTest::mouseClick(w.findChild<QToolButton *>(QStringLiteral("fullscreenButton")), Qt::LeftButton);
    QTRY_VERIFY(!(w.windowState() & Qt::WindowFullScreen));
    QTRY_COMPARE(w.geometry(), before);
}

void TestViewController::dragMovesWindow()
{
    ViewController &w = *m_window;
    w.move(100, 100);
    QTest::qWait(20);
    const QPoint before = w.pos();
    QWidget *background = w.findChild<QLabel *>(QStringLiteral("captionFilename"));
    QVERIFY(background);
    const QPoint start = background->rect().center();
    QTest::mousePress(background, Qt::LeftButton, {}, start);
    QTest::mouseMove(background, start + QPoint(30, 20));
    QTest::mouseRelease(background, Qt::LeftButton, {}, start + QPoint(30, 20));
    QTRY_COMPARE(w.pos(), before + QPoint(30, 20));
}

void TestViewController::confirmQuitSheet()
{
    ViewController &w = *m_window;
    QTest::mouseClick(w.findChild<QToolButton *>(QStringLiteral("terminateButton")), Qt::LeftButton);
    QMessageBox *sheet = nullptr;
    QTRY_VERIFY((sheet = w.findChild<QMessageBox *>(QStringLiteral("confirmQuitSheet"))) && sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->icon(), QMessageBox::Warning);
    QCOMPARE(sheet->text(), QStringLiteral("전송을 중단합니다."));
    QCOMPARE(sheet->informativeText(),
             QStringLiteral("해당 자료는 [내가 받은 자료]에서 3일간 무료로 다운로드 가능합니다."));
    const QList<QAbstractButton *> buttons = sheet->buttons();
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons[0]->text(), QStringLiteral("확인"));
    QCOMPARE(buttons[1]->text(), QStringLiteral("취소"));
    // A second request while it shows opens no second sheet.
    w.confirmQuit();
    QCOMPARE(w.findChildren<QMessageBox *>().size(), 1);

    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(m_terminated, 0);
    QTRY_VERIFY(!w.findChild<QMessageBox *>(QStringLiteral("confirmQuitSheet")));

    // The terminate-view notification asks the same; confirming ends the program.
    NotificationCenter::defaultCenter().post(AppShell::terminateViewNotification());
    QTRY_VERIFY((sheet = w.findChild<QMessageBox *>(QStringLiteral("confirmQuitSheet"))) && sheet->isVisible());
    QTest::mouseClick(sheet->buttons()[0], Qt::LeftButton);
    QTRY_COMPARE(m_terminated, 1);
}

void TestViewController::closingAsksFirst()
{
    ViewController &w = *m_window;
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QTRY_VERIFY(w.findChild<QMessageBox *>(QStringLiteral("confirmQuitSheet")));
    QCOMPARE(m_terminated, 0);
}

void TestViewController::shortcuts()
{
    ViewController &w = *m_window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    WindowTestKit::setQueue(w, {WindowTestKit::entry(QStringLiteral("a.bin"), 10)});
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(w.isDownloading());
    QCOMPARE(requested.count(), 1);
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!w.isDownloading());
    QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w.findChild<QTableView *>(QStringLiteral("tableView"))->selectionModel()->selectedRows().size(), 1);
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(w.findChild<QMessageBox *>(QStringLiteral("confirmQuitSheet")));
}

void TestViewController::chosenFolderIsStored()
{
    ViewController &w = *m_window;
    DesktopUrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    const QString chosen = QDir::temp().filePath(QStringLiteral("chosen folder"));
    QVERIFY(QDir().mkpath(chosen));

    QFileDialog panel(&w, QString(), chosen);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setFileMode(QFileDialog::Directory);
    w.applyChosenFolder(QDialog::Rejected, &panel);
    QVERIFY(!UserDefaults::standard().contains(QStringLiteral("downloadPath")));
    QVERIFY(recorder.opened.isEmpty());

    w.applyChosenFolder(QDialog::Accepted, &panel);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(recorder.opened.size(), 1);
    QCOMPARE(recorder.opened[0], QUrl::fromLocalFile(chosen));
    QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("downloadPath")), chosen + u'/');
    QCOMPARE(WindowTestKit::label(w, "savePathLabel"), chosen + u'/');
    QCOMPARE(ViewController::downloadFolder(), chosen + u'/');

    // The chooser itself: a window-modal panel on the window, for folders only.
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("savePathButton")), Qt::LeftButton);
    QFileDialog *opened = nullptr;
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
        record->vf_url = QStringLiteral("https://h.example/f/%1.bin").arg(i);
        record->vf_size = QString::number(1000 + i);
        record->vf_title = QStringLiteral("파일 %1").arg(i);
        record->vv_title = QStringLiteral("item");
        records.append(record);
    }
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    w.addFileList(records);
    QCOMPARE(w.datasources.size(), qsizetype(10000));
    QCOMPARE(requested.count(), 1);
    QCOMPARE(w.tableModel()->rowCount(), 10000);
    QCOMPARE(w.rowForIdentifier(QStringLiteral("9999.bin")), qsizetype(9999));
    w.addFileList(records); // all duplicates
    QCOMPARE(w.datasources.size(), qsizetype(10000));
    w.applyProgress(QStringLiteral("0.bin"), 100, 500, 1000);
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), QStringLiteral("0/10000"));
    QVERIFY(!w.findChild<QTableView *>(QStringLiteral("tableView"))->grab().isNull());
}

QTEST_MAIN(TestViewController)
#include "tst_viewcontroller.moc"
