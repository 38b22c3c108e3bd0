// The launch while the keyring of the private session does not answer: its daemon is stopped
// (by its process id, which the bus tells) for the length of the test.
#include "shell/AppShell.h"

#include "StdoutCapture.h"
#include "platform/Keychain.h"
#include "platform/MainQueue.h"
#include "service/ZubNetwork.h"
#include "service/ZubNetworkConfig.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <signal.h>

using namespace Qt::StringLiterals;

class TestLaunchIdentifier : public QObject
{
    Q_OBJECT

private slots:
    void hangingStoreBlocksNothingAndReplacesNothing()
    {
        const QString stored = u"3C3A9C3E-0D5B-4E47-9A61-5C0B8E2F7A10"_s;
        QVERIFY(Keychain(u"UUID"_s).setData(stored.toUtf8(), u"acct"_s));
        const QDBusReply<uint> owner = QDBusConnection::sessionBus().interface()->servicePid(
            u"org.freedesktop.secrets"_s);
        QVERIFY(owner.isValid() && owner.value() > 0);
        const pid_t keyring = pid_t(owner.value());
        QCOMPARE(::kill(keyring, SIGSTOP), 0);
        auto resume = qScopeGuard([keyring] { ::kill(keyring, SIGCONT); });

        QTcpServer closed; // a port nobody listens on: the request fails at once when it goes
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl nowhere(u"http://127.0.0.1:%1/qelmo/native/appver.php"_s.arg(closed.serverPort()));
        closed.close();

        StdoutCapture output;
        AppShell::runLaunchSteps();
        QObject context;
        bool answered = false;
        ZubNetwork::request(nowhere, std::nullopt, &context, [&](const auto &) { answered = true; });

        // The loop turns while the store says nothing, and the request waits.
        bool turned = false;
        MainQueue::async([&] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(AppShell::deviceIdentifier().isEmpty());
        QVERIFY(ZubNetworkConfig::shared().isHoldingRequests());
        QVERIFY(!answered);

        // At the store's time limit the run goes on with an identifier of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!AppShell::deviceIdentifier().isEmpty(), 4 * AppShell::deviceIdentifierWaitMs);
        const QString identifier = AppShell::deviceIdentifier();
        QVERIFY2(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                     .match(identifier)
                     .hasMatch(),
                 qPrintable(identifier));
        QVERIFY(identifier != stored);
        QCOMPARE(ZubNetworkConfig::shared().commonParameters().value(u"device_id"_s).toString(), identifier);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        QVERIFY2(output.text().contains(u"device_id="_s + identifier), qPrintable(output.text()));

        // Once the keyring answers again (the late read first), it still holds its identifier.
        resume.dismiss();
        QCOMPARE(::kill(keyring, SIGCONT), 0);
        const Keychain::Read after = Keychain(u"UUID"_s, 20000).read(u"acct"_s);
        QCOMPARE(after.status, Keychain::Read::Status::Found);
        QCOMPARE(after.data, stored.toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestLaunchIdentifier)
#include "tst_launchidentifier.moc"
