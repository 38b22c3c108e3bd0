// The download window against the simulated service: purchases handed over by notification,
// downloaded through the real manager and placed in the download folder, with pauses, dropped
// connections, refused requests and a quit in the middle of a transfer.
#include "WindowTestKit.h"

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

void handOver(const QString &vvIdx)
{
    NotificationCenter::defaultCenter().post(
        AppShell::changeNotification(), {},
        {{QStringLiteral("vm_idx"), QStringLiteral("1001")}, {QStringLiteral("vv_idx"), vvIdx}});
}

bool allComplete(const ViewController &w, qsizetype count)
{
    if (w.datasources.size() != count)
        return false;
    for (const List::FileRef &entry : w.datasources)
        if (entry->stats != u"C")
            return false;
    return !w.isDownloading();
}

List::FileRef entryNamed(const ViewController &w, const QString &fileName)
{
    for (const List::FileRef &entry : w.datasources)
        if (entry->file_name == fileName)
            return entry;
    return {};
}

} // namespace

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
    void pendingRetryShowsOnTheRowAndPauseCancelsIt();
    void blockedPlacingKeepsTheFileForAStart();
    void tooLittleRoomAsksForNothing();
    void filesOnDiskAreQueuedComplete();

private:
    bool waitForStatus(QSignalSpy &spy, const QString &identifier, const QString &status, int timeoutMs = 60000);

    DevService m_service;
    std::unique_ptr<RecordingAlertPresenter> m_alerts;
    std::unique_ptr<ViewController> m_window;
    int m_terminated = 0;
};

void TestWindowTransfers::initTestCase()
{
    QVERIFY(m_service.start());
    m_service.applyToEnvironment();
}

void TestWindowTransfers::init()
{
    WindowTestKit::cleanState();
    m_service.clearRequests();
    m_alerts = std::make_unique<RecordingAlertPresenter>();
    m_terminated = 0;
    m_window = WindowTestKit::window(&m_terminated, 5);
}

void TestWindowTransfers::cleanup()
{
    m_window.reset();
    QCoreApplication::processEvents();
    m_alerts.reset();
    for (const char *name : {"alpha.bin", "beta.bin", "gamma.bin"})
        QVERIFY(m_service.command(QStringLiteral("fault %1 clear").arg(QLatin1String(name))));
    QVERIFY(m_service.command(QStringLiteral("api buy_action_mac.php clear")));
}

bool TestWindowTransfers::waitForStatus(QSignalSpy &spy, const QString &identifier, const QString &status,
                                        int timeoutMs)
{
    return WindowTestKit::waitFor(
        [&] {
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
    handOver(QStringLiteral("2002"));
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }, 60000));
    for (const List::FileRef &entry : std::as_const(w.datasources)) {
        const QString path = ViewController::targetPath(*entry);
        QVERIFY2(path.startsWith(AppShell::defaultDownloadFolderPath() + QStringLiteral("테스트 자료/")),
                 qPrintable(path));
        QCOMPARE(WindowTestKit::readFile(path), m_service.expectedBody(entry->file_name));
        QVERIFY(!ZubDownloader::savedResumeFileSize(entry->file_name));
    }
    QVERIFY(QFileInfo::exists(AppShell::defaultDownloadFolderPath() + QStringLiteral("테스트 자료/gamma 50%.dat")));
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(-1));
    QCOMPARE(w.findChild<ZubButton *>(QStringLiteral("startButton"))->text(), QStringLiteral(" 다운로드"));
    QCOMPARE(WindowTestKit::label(w, "statusFilecount"), QStringLiteral("3/3"));
    QCOMPARE(WindowTestKit::bar(w, "progressAll"), 100.0);
    QCOMPARE(WindowTestKit::label(w, "statusAll"), QStringLiteral("4.00MB / 4.00MB (100%)"));
    // One address request per file, and nothing left staged.
    QCOMPARE(m_service.countRequests(QStringLiteral("buy_action_mac.php")), 3);
    QVERIFY(m_alerts->alerts.isEmpty());
    const QStringList staged = QDir(SearchPaths::cachesDirectory()).entryList(QDir::Files);
    QVERIFY2(staged.isEmpty(), qPrintable(staged.join(u',')));
}

void TestWindowTransfers::hostileTitlesStayInsideTheFolder()
{
    ViewController &w = *m_window;
    handOver(QStringLiteral("2003"));
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 2); }, 60000));
    const QString folder = AppShell::defaultDownloadFolderPath();
    QCOMPARE(WindowTestKit::readFile(folder + QStringLiteral("위험/자료/delta.txt")),
             m_service.expectedBody(QStringLiteral("delta.bin")));
    QCOMPARE(WindowTestKit::readFile(folder + QStringLiteral("위험/자료/sub/dir/epsilon.txt")),
             m_service.expectedBody(QStringLiteral("epsilon.bin")));
    // Nothing of the purchase lies anywhere else in the home folder.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral("delta.txt")) || path.endsWith(QStringLiteral("epsilon.txt")))
            QVERIFY2(path.startsWith(folder), qPrintable(path));
    }
}

void TestWindowTransfers::emptyFileCompletes()
{
    ViewController &w = *m_window;
    handOver(QStringLiteral("2004"));
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 1); }, 60000));
    const QFileInfo placed(AppShell::defaultDownloadFolderPath() + QStringLiteral("빈 파일/empty.txt"));
    QVERIFY(placed.isFile());
    QCOMPARE(placed.size(), qint64(0));
    QCOMPARE(WindowTestKit::label(w, "statusAll"), QStringLiteral("0.00MB / 0.00MB (0%)"));
}

void TestWindowTransfers::pauseThenStartResumes()
{
    ViewController &w = *m_window;
    QVERIFY(m_service.command(QStringLiteral("fault gamma.bin throttle 262144")));
    QSignalSpy progress(&w, &ViewController::progressApplied);
    QSignalSpy status(&w, &ViewController::downloadStatusHandled);
    handOver(QStringLiteral("2002"));
    QVERIFY(WindowTestKit::waitFor([&] { return progress.contains({QStringLiteral("gamma.bin")}); }, 60000));
    auto *start = w.findChild<ZubButton *>(QStringLiteral("startButton"));
    QCOMPARE(start->text(), QStringLiteral(" 일시정지"));
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!w.isDownloading());
    QVERIFY(waitForStatus(status, QStringLiteral("gamma.bin"), QStringLiteral("pause")));
    const List::FileRef gamma = entryNamed(w, QStringLiteral("gamma.bin"));
    QCOMPARE(gamma->stats, QStringLiteral("P"));
    QVERIFY(QFileInfo::exists(ZubDownloader::resumeDataFilePath(QStringLiteral("gamma.bin"))));
    const std::optional<QString> saved = ZubDownloader::savedResumeFileSize(QStringLiteral("gamma.bin"));
    QVERIFY(saved && saved->toLongLong() > 0);
    QCOMPARE(w.tableModel()->statusDisplay(w.rowForIdentifier(QStringLiteral("gamma.bin"))).text.contains(u'/'), true);

    QVERIFY(m_service.command(QStringLiteral("fault gamma.bin clear")));
    // The service reports the cut-off first attempt once its connection is gone.
    QVERIFY(m_service.waitForRequest(QStringLiteral("/gamma.bin")));
    m_service.clearRequests();
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(waitForStatus(status, QStringLiteral("gamma.bin"), QStringLiteral("success")));
    QCOMPARE(gamma->stats, QStringLiteral("C"));
    QCOMPARE(WindowTestKit::readFile(ViewController::targetPath(*gamma)),
             m_service.expectedBody(QStringLiteral("gamma.bin")));
    // The second attempt asked for the rest only.
    QVERIFY(m_service.countRequests(QStringLiteral("/gamma.bin"), QStringLiteral("status=206")) >= 1);
    QVERIFY2(m_service.countRequests(QStringLiteral("/gamma.bin"), QStringLiteral("range=-")) == 0,
             qPrintable(m_service.requests().join(u'\n')));
}

void TestWindowTransfers::startWhileStoppingWaitsForThePause()
{
    ViewController &w = *m_window;
    QVERIFY(m_service.command(QStringLiteral("fault gamma.bin throttle 262144")));
    QSignalSpy progress(&w, &ViewController::progressApplied);
    QSignalSpy status(&w, &ViewController::downloadStatusHandled);
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    handOver(QStringLiteral("2002"));
    QVERIFY(WindowTestKit::waitFor([&] { return progress.contains({QStringLiteral("gamma.bin")}); }, 60000));
    const qsizetype asked = requested.count();
    auto *start = w.findChild<ZubButton *>(QStringLiteral("startButton"));
    // Pause and start again in one go: the pause has not reported yet.
    QTest::mouseClick(start, Qt::LeftButton);
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(w.isDownloading());
    QCOMPARE(start->text(), QStringLiteral(" 일시정지"));
    QCOMPARE(requested.count(), asked); // nothing beside the stopping transfer
    QVERIFY(waitForStatus(status, QStringLiteral("gamma.bin"), QStringLiteral("pause")));
    QCOMPARE(requested.count(), asked + 1); // then it goes on from its resume data
    QVERIFY(m_service.command(QStringLiteral("fault gamma.bin clear")));
    QVERIFY(waitForStatus(status, QStringLiteral("gamma.bin"), QStringLiteral("success")));
    QCOMPARE(WindowTestKit::readFile(ViewController::targetPath(*entryNamed(w, QStringLiteral("gamma.bin")))),
             m_service.expectedBody(QStringLiteral("gamma.bin")));
}

void TestWindowTransfers::droppedConnectionsAreRetriedAndResume()
{
    ViewController &w = *m_window;
    // Every answer for beta is cut after 400,000 bytes: two drops, then the rest fits.
    QVERIFY(m_service.command(QStringLiteral("fault beta.bin drop-after 400000")));
    QSignalSpy status(&w, &ViewController::downloadStatusHandled);
    handOver(QStringLiteral("2002"));
    QVERIFY(waitForStatus(status, QStringLiteral("beta.bin"), QStringLiteral("pause")));
    // No press: the retries go on by themselves, each with a fresh address and from the bytes on disk.
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }, 60000));
    const List::FileRef beta = entryNamed(w, QStringLiteral("beta.bin"));
    QCOMPARE(WindowTestKit::readFile(ViewController::targetPath(*beta)),
             m_service.expectedBody(QStringLiteral("beta.bin")));
    QCOMPARE(m_service.countRequests(QStringLiteral("buy_action_mac.php"), QStringLiteral("vf_idx=3002")), 3);
    QCOMPARE(m_service.countRequests(QStringLiteral("/beta.bin"), QStringLiteral("range=bytes=400000-")), 1);
    QCOMPARE(m_service.countRequests(QStringLiteral("/beta.bin"), QStringLiteral("range=bytes=800000-")), 1);
    QVERIFY(m_alerts->alerts.isEmpty());
    QCOMPARE(WindowTestKit::label(w, "statusSpeed"), QStringLiteral("- KB/S"));
}

void TestWindowTransfers::stopAndQuitStoresResumeData()
{
    ViewController &w = *m_window;
    QVERIFY(m_service.command(QStringLiteral("fault gamma.bin throttle 262144")));
    QSignalSpy progress(&w, &ViewController::progressApplied);
    handOver(QStringLiteral("2002"));
    QVERIFY(WindowTestKit::waitFor([&] { return progress.contains({QStringLiteral("gamma.bin")}); }, 60000));
    QVERIFY(w.isDownloading());
    QElapsedTimer elapsed;
    elapsed.start();
    w.stopAndQuit();
    QVERIFY(elapsed.elapsed() >= 1900);
    // Everything the quit depends on is on disk when it returns.
    QVERIFY(QFileInfo::exists(ZubDownloader::resumeDataFilePath(QStringLiteral("gamma.bin"))));
    const std::optional<QString> saved = ZubDownloader::savedResumeFileSize(QStringLiteral("gamma.bin"));
    QVERIFY(saved && saved->toLongLong() > 0);
    QCOMPARE(entryNamed(w, QStringLiteral("gamma.bin"))->stats, QStringLiteral("P"));
    QCOMPARE(m_terminated, 0); // scheduled, not run inside
    QTRY_COMPARE(m_terminated, 1);
    // Nothing new starts once quitting.
    w.toggleDownload();
    QVERIFY(!w.isDownloading());
}

void TestWindowTransfers::refusedAddressRequestAlertsAndWaits()
{
    ViewController &w = *m_window;
    QVERIFY(m_service.command(QStringLiteral("api buy_action_mac.php code 903 msg 없는 파일 once")));
    QSignalSpy handled(&w, &ViewController::fileListHandled);
    handOver(QStringLiteral("2002"));
    QVERIFY(handled.wait(20000));
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty() && !w.isDownloading(); }));
    QCOMPARE(m_alerts->alerts[0], qMakePair(QString(), QStringLiteral("없는 파일")));
    QCOMPARE(w.datasources[0]->stats, QString());
    QCOMPARE(w.findChild<ZubButton *>(QStringLiteral("startButton"))->text(), QStringLiteral(" 다운로드"));
    // Start retries and the queue runs.
    QTest::mouseClick(w.findChild<ZubButton *>(QStringLiteral("startButton")), Qt::LeftButton);
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }, 60000));
    QCOMPARE(m_alerts->alerts.size(), 1);
}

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
    QVERIFY(m_service.command(u"api buy_action_mac.php "_s + fault));
    handOver(u"2002"_s);
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty() && !w.isDownloading(); }));
    QCOMPARE(m_alerts->alerts[0], qMakePair(u"error"_s, u"네트워크 연결을 확인하고 다시 시도하세요."_s));
    QCOMPARE(w.datasources[0]->stats, QString());
    // Asked once and retried three times, then the queue stands still with one alert.
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 4);
    QTest::qWait(100);
    QCOMPARE(m_alerts->alerts.size(), 1);
    // The next start sends a new request and the queue runs.
    QVERIFY(m_service.command(u"api buy_action_mac.php clear"_s));
    QTest::mouseClick(w.findChild<ZubButton *>(u"startButton"_s), Qt::LeftButton);
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }, 60000));
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 4 + 3);
}

void TestWindowTransfers::serverErrorIsRetriedThenFails()
{
    ViewController &w = *m_window;
    QVERIFY(m_service.command(QStringLiteral("fault alpha.bin status 500")));
    handOver(QStringLiteral("2002"));
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty() && !w.isDownloading(); }));
    // Once and three retries, then "F" with one alert; the queue stands still.
    QCOMPARE(m_alerts->alerts[0], qMakePair(QStringLiteral("error"), QStringLiteral("Download failed!!!")));
    QCOMPARE(m_service.countRequests(QStringLiteral("/alpha.bin"), QStringLiteral("status=500")), 4);
    QCOMPARE(entryNamed(w, QStringLiteral("alpha.bin"))->stats, QStringLiteral("F"));
    QTest::qWait(200);
    QCOMPARE(m_alerts->alerts.size(), 1);
    QCOMPARE(m_service.countRequests(QStringLiteral("/beta.bin")), 0);
    QCOMPARE(w.tableModel()->statusDisplay(0).text, QStringLiteral("failed"));
}

void TestWindowTransfers::pendingRetryShowsOnTheRowAndPauseCancelsIt()
{
    ViewController::Options options;
    options.loadBanner = false;
    options.downloader.idleTimeoutSeconds = 5;
    options.driver.retryWaitsMs = {60000, 60000, 60000};
    m_window.reset();
    m_window = std::make_unique<ViewController>(options);
    m_window->show();
    ViewController &w = *m_window;
    QVERIFY(m_service.command(QStringLiteral("fault beta.bin drop-after 300000 once")));
    handOver(QStringLiteral("2002"));
    QVERIFY(WindowTestKit::waitFor(
        [&] {
            const qsizetype row = w.rowForIdentifier(QStringLiteral("beta.bin"));
            return row >= 0 && w.tableModel()->statusDisplay(row).text.startsWith(QStringLiteral("재시도 대기 중 ("));
        },
        60000));
    const qsizetype row = w.rowForIdentifier(QStringLiteral("beta.bin"));
    // A pending retry counts as downloading: the pausing look, no editing; nothing transfers.
    QVERIFY(w.isDownloading());
    QCOMPARE(w.findChild<ZubButton *>(QStringLiteral("startButton"))->text(), QStringLiteral(" 일시정지"));
    QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("deleteButton"))->isEnabled());
    QCOMPARE(WindowTestKit::label(w, "statusSpeed"), QStringLiteral("- KB/S"));
    QCOMPARE(WindowTestKit::label(w, "statusRemaintime"), QStringLiteral("00:00:00"));
    // Pause cancels it.
    QTest::mouseClick(w.findChild<ZubButton *>(QStringLiteral("startButton")), Qt::LeftButton);
    QVERIFY(!w.isDownloading());
    QCOMPARE(entryNamed(w, QStringLiteral("beta.bin"))->stats, QStringLiteral("P"));
    QVERIFY(!w.tableModel()->statusDisplay(row).text.startsWith(QStringLiteral("재시도")));
    QCOMPARE(m_service.countRequests(QStringLiteral("buy_action_mac.php"), QStringLiteral("vf_idx=3002")), 1);
    QVERIFY(m_alerts->alerts.isEmpty());
}

void TestWindowTransfers::blockedPlacingKeepsTheFileForAStart()
{
    const QString target = AppShell::defaultDownloadFolderPath() + QStringLiteral("테스트 자료/alpha.bin");
    QVERIFY(QDir().mkpath(target + QStringLiteral("/in the way")));
    handOver(QStringLiteral("2002"));
    QVERIFY(WindowTestKit::waitFor(
        [&] {
            const List::FileRef beta = entryNamed(*m_window, QStringLiteral("beta.bin"));
            const List::FileRef gamma = entryNamed(*m_window, QStringLiteral("gamma.bin"));
            return beta && gamma && beta->stats == u"C" && gamma->stats == u"C" && !m_window->isDownloading();
        },
        60000));
    // One transfer and one alert that says where; the others went on.
    QCOMPARE(m_service.countRequests(QStringLiteral("/alpha.bin")), 1);
    QCOMPARE(entryNamed(*m_window, QStringLiteral("alpha.bin"))->stats, QStringLiteral("F"));
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty(); }));
    QCOMPARE(m_alerts->alerts.size(), 1);
    QVERIFY2(m_alerts->alerts[0].second.contains(target), qPrintable(m_alerts->alerts[0].second));
    const QString partials = ZubDownloader::partialFolderPath(AppShell::defaultDownloadFolderPath());
    const QString staged = ZubDownloader::stagedFilePath(partials, QStringLiteral("alpha.bin"));
    QVERIFY(QFileInfo(staged).isFile());

    // A restart: the staged file is found again; a file nobody waits for is cleared away.
    const QString orphan = ZubDownloader::stagedFilePath(partials, QStringLiteral("nobody.bin"));
    QVERIFY(WindowTestKit::writeFile(orphan, QByteArrayLiteral("stale")));
    m_window.reset();
    m_window = WindowTestKit::window(&m_terminated, 5);
    QVERIFY(!QFileInfo::exists(orphan));
    QVERIFY(QFileInfo(staged).isFile());
    m_service.clearRequests();
    QSignalSpy handled(m_window.get(), &ViewController::fileListHandled);
    handOver(QStringLiteral("2002"));
    QVERIFY(handled.wait(20000));
    // The restarted client tries once by itself; the folder is still in the way, and it says so.
    QVERIFY(WindowTestKit::waitFor([&] { return m_alerts->alerts.size() == 2; }));
    QVERIFY2(m_alerts->alerts[1].second.contains(target), qPrintable(m_alerts->alerts[1].second));
    QTest::qWait(100);
    // Then only the unplaced file is left: nothing more starts by itself.
    QVERIFY(!m_window->isDownloading());
    QCOMPARE(m_window->currentDonwloadIndex(), qsizetype(0));
    QCOMPARE(entryNamed(*m_window, u"alpha.bin"_s)->stats, u"F"_s);
    QCOMPARE(m_alerts->alerts.size(), 2);
    // Once the folder is gone a start places it, with no new transfer.
    QVERIFY(QDir(target).removeRecursively());
    QTest::mouseClick(m_window->findChild<ZubButton *>(QStringLiteral("startButton")), Qt::LeftButton);
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(*m_window, 3); }, 20000));
    QCOMPARE(WindowTestKit::readFile(target), m_service.expectedBody(QStringLiteral("alpha.bin")));
    QVERIFY(!QFileInfo::exists(staged));
    QCOMPARE(m_service.countRequests(QStringLiteral("/alpha.bin")), 0);
    QCOMPARE(m_service.countRequests(QStringLiteral("buy_action_mac.php")), 0);
}

void TestWindowTransfers::tooLittleRoomAsksForNothing()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small filesystem (tmpfs) as the download folder");
    const QString folder = AppShell::defaultDownloadFolderPath();
    QVERIFY(QDir().mkpath(folder));
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=512k"),
                 QStringLiteral("tmpfs"), folder});
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        QSKIP("could not mount a tmpfs here (a container without the right to mount)");
    const auto unmount = qScopeGuard([&] {
        m_window.reset();
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
    });
    m_window.reset();
    m_window = WindowTestKit::window(&m_terminated, 5);
    handOver(QStringLiteral("2002"));
    // alpha (4 KiB) fits; beta (1 MiB) does not: one alert naming the folder, no body request.
    QVERIFY(WindowTestKit::waitFor([&] { return !m_alerts->alerts.isEmpty() && !m_window->isDownloading(); }, 30000));
    QCOMPARE(entryNamed(*m_window, QStringLiteral("alpha.bin"))->stats, QStringLiteral("C"));
    QCOMPARE(m_alerts->alerts.size(), 1);
    QVERIFY2(m_alerts->alerts[0].second.contains(folder), qPrintable(m_alerts->alerts[0].second));
    QCOMPARE(m_service.countRequests(QStringLiteral("/beta.bin")), 0);
    QCOMPARE(m_service.countRequests(QStringLiteral("buy_action_mac.php"), QStringLiteral("vf_idx=3002")), 0);
    QCOMPARE(entryNamed(*m_window, QStringLiteral("beta.bin"))->stats, QString());
    QCOMPARE(m_window->currentDonwloadIndex(), qsizetype(1));
    // A start checks again, and again finds too little room.
    QTest::mouseClick(m_window->findChild<ZubButton *>(QStringLiteral("startButton")), Qt::LeftButton);
    QVERIFY(WindowTestKit::waitFor([&] { return m_alerts->alerts.size() == 2; }));
    QCOMPARE(m_service.countRequests(QStringLiteral("/beta.bin")), 0);
}

void TestWindowTransfers::filesOnDiskAreQueuedComplete()
{
    ViewController &w = *m_window;
    const QString folder = AppShell::defaultDownloadFolderPath() + QStringLiteral("테스트 자료/");
    QVERIFY(WindowTestKit::writeFile(folder + QStringLiteral("alpha.bin"),
                                     m_service.expectedBody(QStringLiteral("alpha.bin"))));
    QVERIFY(WindowTestKit::writeFile(folder + QStringLiteral("베타 파일.mp4"), QByteArrayLiteral("short and old")));
    QVERIFY(WindowTestKit::writeFile(folder + QStringLiteral("gamma 50%.dat"),
                                     m_service.expectedBody(QStringLiteral("gamma.bin"))));
    QSignalSpy handled(&w, &ViewController::fileListHandled);
    handOver(QStringLiteral("2002"));
    QVERIFY(handled.wait(20000));
    QCOMPARE(entryNamed(w, QStringLiteral("alpha.bin"))->stats, QStringLiteral("C"));
    QCOMPARE(entryNamed(w, QStringLiteral("gamma.bin"))->stats, QStringLiteral("C"));
    QCOMPARE(w.currentDonwloadIndex(), qsizetype(1));
    QVERIFY(WindowTestKit::waitFor([&] { return allComplete(w, 3); }, 60000));
    QCOMPARE(WindowTestKit::readFile(folder + QStringLiteral("베타 파일.mp4")),
             m_service.expectedBody(QStringLiteral("beta.bin")));
    QCOMPARE(m_service.countRequests(QStringLiteral("buy_action_mac.php")), 1);
    QCOMPARE(m_service.countRequests(QStringLiteral("/alpha.bin")), 0);
    QCOMPARE(m_service.countRequests(QStringLiteral("/gamma.bin")), 0);
}

QTEST_MAIN(TestWindowTransfers)
#include "tst_windowtransfers.moc"
