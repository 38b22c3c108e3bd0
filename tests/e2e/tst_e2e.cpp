// The whole program end to end, headless, against the simulated service: a purchase handed over
// through a second launch as the web site's link would, until its files lie in the download
// folder byte for byte; a second hand-off; a restart with the files present; a transfer cut by
// a dropped connection, the client restarted and the purchase handed over again; a finished file
// left staged by a killed client (its placing failed, or it had no time to place it), placed by
// the next one; the download folder removed while a body arrives.
#include "ClientProcess.h"
#include "DevService.h"

#include "download/ResumeStore.h"
#include "download/ZubDownloader.h"
#include "net/PartialStore.h"
#include "platform/UserDefaults.h"
#include "queue/FolderDisk.h"
#include "shell/AppShell.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString purchaseUrl = u"torvanedwformac://data?vm_idx=1001&vv_idx=2002"_s;

struct PlacedFile
{
    QString name;     // the service's file name (transfer identifier)
    QString relative; // where it goes inside the download folder
};

const QList<PlacedFile> &purchaseFiles()
{
    static const QList<PlacedFile> files{
        {u"alpha.bin"_s, u"테스트 자료/alpha.bin"_s},
        {u"beta.bin"_s, u"테스트 자료/베타 파일.mp4"_s},
        {u"gamma.bin"_s, u"테스트 자료/gamma 50%.dat"_s},
    };
    return files;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void purchaseHandedOverEndsInDownloadFolder();
    void secondHandOverAddsNothing();
    void restartWithFilesPresentDownloadsNothing();
    void droppedTransferResumesAfterRestart();
    void stagedFileLeftByAKilledClientIsPlacedAfterRestart();
    void fileStagedJustBeforeAKillIsPlacedAfterRestart();
    void downloadFolderRemovedMidTransferComesBack();

private:
    bool waitForFiles(int timeoutMs);
    // Waits until the service has answered a file list, then a while longer for anything the
    // client would ask next.
    bool handOverAndSettle();
    // Starts the client, hands the purchase over, and checks that the staged file was placed with
    // no address or body request and no alert.
    void restartAndExpectPlacedFromStaged(const QString &staged);

    DevService m_service;
    ClientProcess m_client;
};

void TestEndToEnd::initTestCase()
{
    // Inherited by the client: its placed files must follow it, not the partials' private mode.
    ::umask(027);
    QVERIFY(m_service.start());
    m_service.applyToEnvironment();
}

bool TestEndToEnd::waitForFiles(int timeoutMs)
{
    const QString folder = AppShell::defaultDownloadFolderPath();
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool all = true;
        for (const PlacedFile &file : purchaseFiles()) {
            const QFileInfo info(folder + file.relative);
            all = all && info.isFile() && info.size() == m_service.fileSize(file.name)
                && contentOf(info.filePath()) == m_service.expectedBody(file.name);
        }
        if (all)
            return true;
        if (deadline.hasExpired())
            return false;
        m_client.lines(); // keep the pipe drained
        QTest::qWait(200);
    }
}

bool TestEndToEnd::handOverAndSettle()
{
    m_service.clearRequests();
    if (ClientProcess::handOver(purchaseUrl) != 0)
        return false;
    if (!m_service.waitForRequest(u"buy_filelist_mac.php"_s, 20000))
        return false;
    // No event of the client signals "nothing more to do"; give it time to ask for anything.
    QTest::qWait(2000);
    return true;
}

void TestEndToEnd::restartAndExpectPlacedFromStaged(const QString &staged)
{
    QVERIFY(m_client.start());
    m_service.clearRequests();
    QCOMPARE(ClientProcess::handOver(purchaseUrl), 0);
    QVERIFY2(waitForFiles(30000), qPrintable(m_client.lines().join(u'\n')));
    QVERIFY(!QFileInfo::exists(staged));
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 0);
    QCOMPARE(m_service.countRequests(u"/files/"_s), 0);
    QCOMPARE(m_client.countLines(u"[Alert]"_s), 0);
}

void TestEndToEnd::purchaseHandedOverEndsInDownloadFolder()
{
    QVERIFY(m_client.start());
    QCOMPARE(ClientProcess::handOver(purchaseUrl), 0);
    QVERIFY(m_client.waitForLine(purchaseUrl));
    QVERIFY2(waitForFiles(90000), qPrintable(m_client.lines().join(u'\n')));
    for (const PlacedFile &file : purchaseFiles()) {
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(AppShell::defaultDownloadFolderPath() + file.relative).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 3);
    QVERIFY(m_client.isRunning());
    QCOMPARE(m_client.countLines(u"[Alert]"_s), 0);
}

void TestEndToEnd::secondHandOverAddsNothing()
{
    QVERIFY(handOverAndSettle());
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 0);
    QCOMPARE(m_service.countRequests(u"/files/"_s), 0);
    QVERIFY(waitForFiles(0));
}

void TestEndToEnd::restartWithFilesPresentDownloadsNothing()
{
    m_client.kill();
    QVERIFY(m_client.start());
    QVERIFY(handOverAndSettle());
    // Every file is found complete: nothing is asked for, nothing downloaded.
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 0);
    QCOMPARE(m_service.countRequests(u"/files/"_s), 0);
    QVERIFY(waitForFiles(0));
}

void TestEndToEnd::droppedTransferResumesAfterRestart()
{
    const PlacedFile &gamma = purchaseFiles()[2];
    // A fresh run: the running one still has the purchase queued as complete.
    m_client.kill();
    QVERIFY(m_client.start());
    QVERIFY(QFile::remove(AppShell::defaultDownloadFolderPath() + gamma.relative));
    // The body is held one byte before the cut until the client's own retry is fenced off.
    QVERIFY(m_service.command(u"fault gamma.bin stall-after 999999 once"_s));
    QVERIFY(m_service.command(u"fault gamma.bin drop-after 1000000 once"_s));
    m_service.clearRequests();
    QCOMPARE(ClientProcess::handOver(purchaseUrl), 0);
    const QString partial = ZubDownloader::partialFolderPath(AppShell::defaultDownloadFolderPath()) + u'/'
        + PartialStore::partialNameFor(gamma.name);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(999999), 30000);
    // A cut transfer is retried by the client itself after a short wait, which would take the
    // resume data and fetch the rest before the kill below: its address request is held until
    // the client is gone.
    QVERIFY(m_service.command(u"api buy_action_mac.php stall"_s));
    QVERIFY(m_service.command(u"fault gamma.bin clear"_s));
    QVERIFY2(m_service.waitForRequest(u"/gamma.bin"_s, 30000), qPrintable(m_service.requests().join(u'\n')));
    QVERIFY(m_service.countRequests(u"/gamma.bin"_s, u"sent=1000000"_s) == 1);
    // The cut transfer leaves its resume data; then the client goes without a word.
    const QString resumeData = ResumeStore::filePath(gamma.name);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(resumeData), 20000);
    m_client.kill();
    QVERIFY(!QFileInfo::exists(AppShell::defaultDownloadFolderPath() + gamma.relative));
    QVERIFY(m_service.command(u"api buy_action_mac.php clear"_s));

    QVERIFY(m_client.start());
    m_service.clearRequests();
    QCOMPARE(ClientProcess::handOver(purchaseUrl), 0);
    // Queued as partly downloaded, it goes on from the bytes on disk.
    QVERIFY(m_service.waitForRequest(u"range=bytes=1000000-"_s, 30000));
    QVERIFY(waitForFiles(60000));
    QVERIFY(m_client.waitForLine(u"Item resumed download with: "_s));
    QCOMPARE(m_service.countRequests(u"/gamma.bin"_s, u"status=206"_s), 1);
    QCOMPARE(m_service.countRequests(u"/alpha.bin"_s), 0);
    QCOMPARE(m_service.countRequests(u"/beta.bin"_s), 0);
    QVERIFY(!QFileInfo::exists(resumeData));
    // The client writes its settings within about a second; read the file afresh until then.
    QTRY_VERIFY_WITH_TIMEOUT((UserDefaults::resetForTesting(), !ResumeStore::savedSize(gamma.name)), 20000);
}

void TestEndToEnd::stagedFileLeftByAKilledClientIsPlacedAfterRestart()
{
    const PlacedFile &alpha = purchaseFiles()[0];
    const QString folder = AppShell::defaultDownloadFolderPath();
    const QString target = folder + alpha.relative;
    const QString staged = ZubDownloader::stagedFilePath(ZubDownloader::partialFolderPath(folder), alpha.name);
    // A folder in the file's place: the finished file stays staged, and the client says so.
    m_client.kill();
    QVERIFY(QFile::remove(target));
    QVERIFY(QDir().mkpath(target + u"/in the way"_s));
    QVERIFY(m_client.start());
    QCOMPARE(ClientProcess::handOver(purchaseUrl), 0);
    QVERIFY2(m_client.waitForLine(u"저장할 위치: "_s + target), qPrintable(m_client.lines().join(u'\n')));
    QCOMPARE(m_client.countLines(u"[Alert]"_s), 1);
    QVERIFY(QFileInfo(staged).isFile());
    // The client writes its settings within about a second; then it goes without a word.
    QTRY_VERIFY_WITH_TIMEOUT((UserDefaults::resetForTesting(),
                              UserDefaults::standard().mapValue(FolderDisk::unplacedKey()).contains(alpha.name)),
                             20000);
    m_client.kill();
    QVERIFY(QDir(target).removeRecursively());

    // Nobody presses start: the restarted client places the file, asking the service for nothing
    // but the list.
    restartAndExpectPlacedFromStaged(staged);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(
        (UserDefaults::resetForTesting(), UserDefaults::standard().mapValue(FolderDisk::unplacedKey()).isEmpty()),
        20000);
}

void TestEndToEnd::fileStagedJustBeforeAKillIsPlacedAfterRestart()
{
    const PlacedFile &beta = purchaseFiles()[1];
    const QString folder = AppShell::defaultDownloadFolderPath();
    const QString staged = ZubDownloader::stagedFilePath(ZubDownloader::partialFolderPath(folder), beta.name);
    // What a client killed after staging the whole file and before placing it leaves behind:
    // the staged file and the entry's size entry, no resume data, nothing remembered as unplaced.
    m_client.kill();
    QVERIFY(QFile::remove(folder + beta.relative));
    {
        QFile file(staged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(m_service.expectedBody(beta.name)), m_service.fileSize(beta.name));
    }
    UserDefaults::resetForTesting();
    QVERIFY(UserDefaults::standard().mapValue(FolderDisk::unplacedKey()).isEmpty());
    ResumeStore::setSavedSize(beta.name, QString::number(m_service.fileSize(beta.name) - 1000));
    UserDefaults::standard().sync();

    restartAndExpectPlacedFromStaged(staged);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT((UserDefaults::resetForTesting(), !ResumeStore::savedSize(beta.name)), 20000);
}

// The download folder removed while a body arrives: the client makes it again and fetches that
// file again from zero, with one line and no alert, and the file ends up in its place.
void TestEndToEnd::downloadFolderRemovedMidTransferComesBack()
{
    const PlacedFile &gamma = purchaseFiles()[2];
    const QString downloads = AppShell::defaultDownloadFolderPath();
    m_client.kill();
    QVERIFY(QDir(downloads).removeRecursively());
    QVERIFY(m_client.start());
    QVERIFY(m_service.command(u"fault gamma.bin stall-after 500000 once"_s));
    m_service.clearRequests();
    QCOMPARE(ClientProcess::handOver(purchaseUrl), 0);
    const QString partial = ZubDownloader::partialFolderPath(downloads) + u'/'
        + PartialStore::partialNameFor(gamma.name);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(500000), 30000);
    QVERIFY(QDir(downloads).removeRecursively());
    QVERIFY(m_client.waitForLine(u"was removed during the transfer"_s, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(contentOf(downloads + gamma.relative) == m_service.expectedBody(gamma.name), 30000);
    QVERIFY(m_service.waitForRequest(
        u"gamma.bin range=- if-range=- sent=%1 status=200"_s.arg(m_service.fileSize(gamma.name))));
    QCOMPARE(m_client.countLines(u"was removed during the transfer"_s), 1);
    QCOMPARE(m_client.countLines(u"[Alert]"_s), 0);
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
