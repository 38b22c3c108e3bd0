// The whole program through the desktop's day, on buses of the test's own: a logout's signal
// mid-transfer quits as the user's quit would and the next run resumes with the resume data; a
// second signal ends it at once; logind's shutdown quits within its delay; its sleep pauses with
// the resume data and lets go of the locks, and the wake goes on from the bytes on disk, with
// and without a session bus; a transfer that fails while NetworkManager reports no network waits
// for it without spending its retries, and goes on when the network is back.
#include "ClientProcess.h"
#include "download/ResumeStore.h"
#include "DevService.h"
#include "FakeNetworkManager.h"
#include "PrivateDesktop.h"

#include "download/ZubDownloader.h"
#include "net/PartialStore.h"
#include "shell/AppShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
const QString purchaseUrl = u"torvanedwformac://data?vm_idx=1001&vv_idx=2002"_s;
const QString gammaName = u"gamma.bin"_s;
constexpr qint64 cutAt = 1000000;
// The quit path's own bound is 12 s; the tests allow more before they call it a failure.
constexpr int quitLimitMs = 30000;

QString placedGamma()
{
    return AppShell::defaultDownloadFolderPath() + u"테스트 자료/gamma 50%.dat"_s;
}

QString partialGamma()
{
    return ZubDownloader::partialFolderPath(AppShell::defaultDownloadFolderPath()) + u'/'
        + PartialStore::partialNameFor(gammaName);
}
}

class TestEndToEndSession : public QObject
{
    Q_OBJECT

    // The buses first: the client's environment is read when it starts.
    PrivateDesktop m_desktop;
    DevService m_service;
    ClientProcess m_client;
    std::unique_ptr<FakeNetworkManager> m_network;
    QThread m_networkThread; // the fake answers while the test waits for the client

    // No client, and nothing left of gamma from an earlier case.
    void forgetGamma()
    {
        m_client.kill();
        // Whatever an earlier test left of gamma goes: this one starts it from nothing.
        QFile::remove(placedGamma());
        QFile::remove(ResumeStore::filePath(gammaName));
        QVERIFY(QDir(ZubDownloader::partialFolderPath(AppShell::defaultDownloadFolderPath())).removeRecursively());
    }

    // A fresh client with the purchase handed over, gamma held at cutAt bytes.
    void startHeldTransfer()
    {
        forgetGamma();
        QVERIFY(m_service.command(u"fault gamma.bin stall-after %1"_s.arg(cutAt)));
        QVERIFY(m_client.start());
        QCOMPARE(ClientProcess::handOver(purchaseUrl), 0);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partialGamma()).size(), cutAt, 60000);
    }

    // The next run takes the purchase again and fetches only the rest of gamma.
    void expectResumedAfterRestart()
    {
        QVERIFY(m_service.command(u"fault gamma.bin clear"_s));
        m_service.clearRequests();
        QVERIFY(m_client.start());
        QCOMPARE(ClientProcess::handOver(purchaseUrl), 0);
        QVERIFY2(m_service.waitForRequest(u"range=bytes=%1-"_s.arg(cutAt), 30000),
                 qPrintable(m_service.requests().join(u'\n')));
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(placedGamma()).size(), m_service.fileSize(gammaName), 60000);
        QVERIFY(m_client.waitForLine(u"Item resumed download with: "_s));
    }

    static bool held(const QList<FakeLogin::Lock> &locks)
    {
        return !locks.isEmpty() && !FakeLogin::released(locks.constLast());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_desktop.isReady(), "the private buses or their fakes did not start");
        m_network = std::make_unique<FakeNetworkManager>(m_desktop.system.connect(u"fake-network"_s));
        m_network->moveToThread(&m_networkThread);
        m_networkThread.start();
        QVERIFY(m_network->registerOnBus());
        QVERIFY(m_service.start());
        m_service.applyToEnvironment();
    }

    void signalQuitsAndTheRestartResumes_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << u"TERM"_s;
        QTest::newRow("SIGINT") << int(SIGINT) << u"INT"_s;
        QTest::newRow("SIGHUP") << int(SIGHUP) << u"HUP"_s;
    }
    void signalQuitsAndTheRestartResumes()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, name);
        startHeldTransfer();
        QVERIFY(m_client.sendSignal(signalNumber));
        QVERIFY2(m_client.waitForExit(quitLimitMs), qPrintable(m_client.endReport()));
        QVERIFY2(m_client.exitedNormally() && m_client.exitCode() == 0, qPrintable(m_client.endReport()));
        QCOMPARE(m_client.countLines(u"Signal %1 (%2): quitting"_s.arg(signalNumber).arg(name)), 1);
        QVERIFY(QFileInfo::exists(ResumeStore::filePath(gammaName)));
        QCOMPARE(QFileInfo(partialGamma()).size(), cutAt);
        QVERIFY(!QFileInfo::exists(placedGamma()));
        expectResumedAfterRestart();
    }

    void secondSignalEndsAtOnce()
    {
        startHeldTransfer();
        QVERIFY(m_client.sendSignal(SIGTERM));
        QVERIFY(m_client.waitForLine(u"quitting"_s));
        // The quit waits at least two seconds for the pause; the second signal does not.
        QVERIFY(m_client.sendSignal(SIGTERM));
        QVERIFY2(m_client.waitForExit(quitLimitMs), qPrintable(m_client.endReport()));
        QVERIFY2(!m_client.exitedNormally(), qPrintable(m_client.endReport()));
    }

    void shutdownQuitsWithinTheDelay()
    {
        m_desktop.login->delayMaxUSec = 3000000;
        startHeldTransfer();
        QTRY_VERIFY_WITH_TIMEOUT(held(m_desktop.login->locksFor(u"sleep:shutdown"_s, u"delay"_s)), 30000);
        const FakeLogin::Lock delay = m_desktop.login->locksFor(u"sleep:shutdown"_s, u"delay"_s).constLast();
        QVERIFY(m_desktop.login->sendPrepareForShutdown(true));
        QVERIFY2(m_client.waitForExit(quitLimitMs), qPrintable(m_client.endReport()));
        QVERIFY2(m_client.exitedNormally() && m_client.exitCode() == 0, qPrintable(m_client.endReport()));
        QCOMPARE(m_client.countLines(u"The system shuts down: quitting"_s), 1);
        QVERIFY(QFileInfo::exists(ResumeStore::filePath(gammaName)));
        QTRY_VERIFY_WITH_TIMEOUT(FakeLogin::released(delay), 30000);
        m_desktop.login->delayMaxUSec = 5000000;
        expectResumedAfterRestart();
    }

    void sleepPausesAndTheWakeGoesOn_data()
    {
        QTest::addColumn<bool>("sessionBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus") << false;
    }
    void sleepPausesAndTheWakeGoesOn()
    {
        QFETCH(bool, sessionBus);
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (!sessionBus)
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        auto restore = qScopeGuard([address] { qputenv("DBUS_SESSION_BUS_ADDRESS", address); });
        startHeldTransfer();
        FakeLogin &login = *m_desktop.login;
        QTRY_VERIFY_WITH_TIMEOUT(held(login.locksFor(u"sleep"_s, u"block"_s))
                                     && held(login.locksFor(u"sleep:shutdown"_s, u"delay"_s)),
                                 30000);
        const qsizetype before = login.locks.size();
        const FakeLogin::Lock block = login.locksFor(u"sleep"_s, u"block"_s).constLast();
        const FakeLogin::Lock delay = login.locksFor(u"sleep:shutdown"_s, u"delay"_s).constLast();

        QVERIFY(login.sendPrepareForSleep(true));
        // Paused with its resume data, then the machine may sleep: both locks go.
        QTRY_VERIFY_WITH_TIMEOUT(FakeLogin::released(block) && FakeLogin::released(delay), 30000);
        QVERIFY(QFileInfo::exists(ResumeStore::filePath(gammaName)));
        QVERIFY(m_client.isRunning());
        QCOMPARE(m_client.countLines(u"The system goes to sleep"_s), 1);
        QCOMPARE(login.locks.size(), before);

        QVERIFY(m_service.command(u"fault gamma.bin clear"_s));
        m_service.clearRequests();
        QVERIFY(login.sendPrepareForSleep(false));
        QVERIFY2(m_service.waitForRequest(u"range=bytes=%1-"_s.arg(cutAt), 30000),
                 qPrintable(m_service.requests().join(u'\n')));
        QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 1); // a fresh address
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(placedGamma()).size(), m_service.fileSize(gammaName), 60000);
        // Taken again for the rest; the file can be whole before the fake has read the calls.
        QTRY_VERIFY_WITH_TIMEOUT(login.locks.size() >= before + 2, 30000);
        QVERIFY(m_client.isRunning());
        QCOMPARE(m_client.countLines(u"[Alert]"_s), 0);
    }

    void networkLossWaitsAndTheReturnGoesOn()
    {
        forgetGamma();
        // Every answer of gamma breaks off at cutAt: a failure of the network's kind.
        QVERIFY(m_service.command(u"fault gamma.bin drop-after %1"_s.arg(cutAt)));
        QVERIFY(m_client.start());
        QVERIFY(m_network->setOnline(false));
        QVERIFY(m_client.waitForLine(u"The desktop reports no network"_s));
        m_service.clearRequests();
        QCOMPARE(ClientProcess::handOver(purchaseUrl), 0);
        QVERIFY(m_client.waitForLine(u"No network: the queue waits for it"_s, 60000));
        QCOMPARE(m_client.countLines(u"[Alert]"_s), 0);

        QVERIFY(m_service.command(u"fault gamma.bin clear"_s));
        QVERIFY(m_network->setOnline(true));
        QVERIFY(m_client.waitForLine(u"The network is back: the queue goes on"_s));
        QVERIFY2(m_service.waitForRequest(u"range=bytes=%1-"_s.arg(cutAt), 30000),
                 qPrintable(m_service.requests().join(u'\n')));
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(placedGamma()).size(), m_service.fileSize(gammaName), 60000);
        QCOMPARE(m_client.countLines(u"The network is back"_s), 1);
        // No retry meanwhile: the attempt that broke off and the one that finished.
        QCOMPARE(m_service.countRequests(u"/gamma.bin"_s), 2);
        QCOMPARE(m_client.countLines(u"[Alert]"_s), 0);
    }

    void cleanupTestCase()
    {
        m_client.kill();
        m_networkThread.quit();
        m_networkThread.wait();
        m_network.reset();
    }
};

QTEST_GUILESS_MAIN(TestEndToEndSession)
#include "tst_e2e_session.moc"
