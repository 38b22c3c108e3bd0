// The queue's events as the desktop sees them, through a real window (offscreen) and the
// private buses' fakes.
#include "app/DesktopIntegration.h"

#include "PrivateDesktop.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

// Each test builds its own window and DesktopIntegration, while the fake services in m_desktop are
// shared from initTestCase to cleanupTestCase. What the fakes have recorded therefore adds up, and
// the tests compare with the count at their own start instead of with zero.
class TestDesktopIntegration : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateDesktop> m_desktop;

private slots:
    void initTestCase()
    {
        m_desktop = std::make_unique<PrivateDesktop>();
        // When initTestCase fails, QTest runs none of the test functions, so they can use
        // m_desktop without checking it.
        QVERIFY2(m_desktop->isReady(), "the private buses or their fakes did not start");
        QGuiApplication::setApplicationDisplayName(u"TORVANE 다운로더"_s);
        QGuiApplication::setDesktopFileName(u"torvane-downloader"_s);
    }

    void cleanupTestCase() { m_desktop.reset(); }

    void runningQueueShowsItsPercentAndKeepsTheMachineAwake()
    {
        QWidget window;
        window.setWindowTitle(u"TORVANE 다운로더"_s);
        DesktopIntegration desktop(window);
        // The spy has to exist before the queue is made active, or the request could go by unseen.
        QSignalSpy inhibited(m_desktop->login.get(), &FakeLogin::inhibited);
        const qsizetype locks = m_desktop->login->locks.size();

        // A queue standing still shows no percent.
        desktop.setQueueProgress(12.0);
        QCOMPARE(window.windowTitle(), u"TORVANE 다운로더"_s);
        desktop.setQueueActive(true);
        // The 12 was set while the queue stood still. It must have been remembered, since no new
        // progress is given before it shows.
        QCOMPARE(window.windowTitle(), u"12% — TORVANE 다운로더"_s);
        // The fraction is cut and not rounded: 42.7 reads 42%, not 43%.
        desktop.setQueueProgress(42.7);
        QCOMPARE(window.windowTitle(), u"42% — TORVANE 다운로더"_s);
        desktop.setQueueProgress(100.0);
        QCOMPARE(window.windowTitle(), u"100% — TORVANE 다운로더"_s);
        // wait() succeeds only for a signal that arrives during the call, so nothing that runs the
        // event loop may be put between setQueueActive(true) and this line.
        QVERIFY(inhibited.wait(30000));
        // One lock for the whole run: the progress updates made while active must not take more.
        QCOMPARE(m_desktop->login->locks.size(), locks + 1);
        // Copied out of the list, so that this same lock can be asked about after the queue has
        // stopped. Its argument 1 must be the name users see, as given in initTestCase.
        const FakeLogin::Lock lock = m_desktop->login->locks.constLast();
        QCOMPARE(lock.arguments.value(1), u"TORVANE 다운로더"_s);

        // The queue stands still: the title is plain again and the lock is let go.
        desktop.setQueueActive(false);
        QCOMPARE(window.windowTitle(), u"TORVANE 다운로더"_s);
        // Letting go takes effect with a delay, so the fake is polled instead of asked once.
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
        // Activation is reported asynchronously. Without the wait the first failure could come
        // while the window still counts as inactive.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // This one must send nothing. That shows only at the end, where a notification for it
        // would raise the count and push the others out of place.
        desktop.queueStoppedOnFailure(u"1화"_s);

        // Activating a second window makes the first inactive while it is still shown.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!window.isActiveWindow());
        desktop.queueStoppedOnFailure(u"2화"_s);
        // Waited for before the next event is sent, since each wait() needs a signal of its own;
        // it also fixes the order checked below.
        QVERIFY(notified.wait(30000));
        desktop.queueFinished(2, u"/tmp/받은 파일/"_s);
        QVERIFY(notified.wait(30000));

        const auto &sent = m_desktop->notifications->notifications;
        // Exactly two more than at the start: the failure in the background and the finished
        // queue.
        QCOMPARE(sent.size(), before + 2);
        QVERIFY(sent.at(before).body.contains(u"2화"_s));
        QVERIFY(sent.at(before + 1).body.contains(u"/tmp/받은 파일/"_s));
    }
};

QTEST_MAIN(TestDesktopIntegration)
#include "tst_desktopintegration.moc"
