// The queue's events as the desktop sees them, through a real window (offscreen) and the
// private buses' fakes.
#include "app/DesktopIntegration.h"

#include "PrivateDesktop.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

class TestDesktopIntegration : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateDesktop> m_desktop;

private slots:
    void initTestCase()
    {
        m_desktop = std::make_unique<PrivateDesktop>();
        QVERIFY2(m_desktop->isReady(), "the private buses or their fakes did not start");
        QGuiApplication::setApplicationDisplayName(QStringLiteral("TORVANE 다운로더"));
        QGuiApplication::setDesktopFileName(QStringLiteral("torvane-downloader"));
    }

    void cleanupTestCase() { m_desktop.reset(); }

    void runningQueueShowsItsPercentAndKeepsTheMachineAwake()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("TORVANE 다운로더"));
        DesktopIntegration desktop(window);
        QSignalSpy inhibited(m_desktop->login.get(), &FakeLogin::inhibited);
        const qsizetype locks = m_desktop->login->locks.size();

        // A queue standing still shows no percent.
        desktop.setQueueProgress(12.0);
        QCOMPARE(window.windowTitle(), QStringLiteral("TORVANE 다운로더"));
        desktop.setQueueActive(true);
        QCOMPARE(window.windowTitle(), QStringLiteral("12% — TORVANE 다운로더"));
        desktop.setQueueProgress(42.7);
        QCOMPARE(window.windowTitle(), QStringLiteral("42% — TORVANE 다운로더"));
        desktop.setQueueProgress(100.0);
        QCOMPARE(window.windowTitle(), QStringLiteral("100% — TORVANE 다운로더"));
        QVERIFY(inhibited.wait(30000));
        QCOMPARE(m_desktop->login->locks.size(), locks + 1);
        const FakeLogin::Lock lock = m_desktop->login->locks.constLast();
        QCOMPARE(lock.arguments.value(1), QStringLiteral("TORVANE 다운로더"));

        // The queue stands still: the title is plain again and the lock is let go.
        desktop.setQueueActive(false);
        QCOMPARE(window.windowTitle(), QStringLiteral("TORVANE 다운로더"));
        QTRY_VERIFY_WITH_TIMEOUT(FakeLogin::released(lock), 30000);
    }

    // An active window shows its own alert; only one in the background needs a notification.
    void failureIsNotifiedOnlyWhileTheWindowIsInactive()
    {
        QWidget window;
        DesktopIntegration desktop(window);
        QSignalSpy notified(m_desktop->notifications.get(), &FakeNotificationServer::notified);
        const qsizetype before = m_desktop->notifications->notifications.size();

        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        desktop.queueStoppedOnFailure(QStringLiteral("1화"));

        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!window.isActiveWindow());
        desktop.queueStoppedOnFailure(QStringLiteral("2화"));
        QVERIFY(notified.wait(30000));
        desktop.queueFinished(2, QStringLiteral("/tmp/받은 파일/"));
        QVERIFY(notified.wait(30000));

        const auto &sent = m_desktop->notifications->notifications;
        QCOMPARE(sent.size(), before + 2);
        QVERIFY(sent.at(before).body.contains(QStringLiteral("2화")));
        QVERIFY(sent.at(before + 1).body.contains(QStringLiteral("/tmp/받은 파일/")));
    }
};

QTEST_MAIN(TestDesktopIntegration)
#include "tst_desktopintegration.moc"
