/*
 * Drives the notification, sleep lock, power event and taskbar components against fake services on
 * private D-Bus buses, and checks what the fakes received and what the components signalled. The
 * buses and fakes start once and are shared by the tests, so a test compares with the count it
 * found or takes the last entry. A message handler collects the components' own log lines, which
 * the tests for absent services count after taking a fake off the bus; they must put it back for
 * the tests that follow. The same program, run with --hold-lock, acts as a separate process that
 * holds one lock.
 */
#include "LauncherEntryListener.h"
#include "PrivateDesktop.h"

#include "desktop/DesktopNotifier.h"
#include "desktop/PowerEvents.h"
#include "desktop/SleepInhibitor.h"
#include "desktop/TaskbarProgress.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestDesktopServices : public QObject
{
    Q_OBJECT

private:
    // Owns the buses and both fakes; the two pointers below borrow from it and dangle once
    // cleanupTestCase() resets it.
    std::unique_ptr<PrivateDesktop> m_desktop;
    FakeNotificationServer *m_notifications = nullptr;
    FakeLogin *m_login = nullptr;
    QStringList m_lines; // what the components printed

    static void recordLine(QtMsgType, const QMessageLogContext &context, const QString &text);
    // A Qt message handler is a plain function without a data pointer, so it finds the test object
    // and the handler it replaced through these statics.
    static TestDesktopServices *s_current;
    static QtMessageHandler s_previous;

private slots:
    void initTestCase()
    {
        m_desktop = std::make_unique<PrivateDesktop>();
        QVERIFY2(m_desktop->isReady(), "the private buses or their fakes did not start");
        m_notifications = m_desktop->notifications.get();
        m_login = m_desktop->login.get();
        s_current = this;
        s_previous = qInstallMessageHandler(recordLine);
    }

    void cleanupTestCase()
    {
        // The handler goes before the buses do, so what is logged while they are torn down is not
        // recorded. Passing nullptr puts Qt's default handler in place.
        qInstallMessageHandler(nullptr);
        s_current = nullptr;
        m_desktop.reset();
    }

    void queueEndSendsOneNotificationWhoseActionOpensTheFolder()
    {
        DesktopNotifier notifier(u"TORVANE 다운로더"_s, u"torvane-downloader"_s);
        QSignalSpy shown(&notifier, &DesktopNotifier::shown);
        QSignalSpy open(&notifier, &DesktopNotifier::openFolderRequested);
        const qsizetype before = m_notifications->notifications.size();
        notifier.queueFinished(3, u"/home/someone/Downloads/"_s);
        // wait() runs the event loop and succeeds only for a signal that comes while it waits, so
        // it must follow the call before another loop can deliver the answer.
        QVERIFY(shown.wait(30000));
        QCOMPARE(m_notifications->notifications.size(), before + 1);

        const FakeNotificationServer::Notification sent = m_notifications->notifications.constLast();
        QCOMPARE(sent.id, shown.first().first().toUInt());
        QCOMPARE(sent.appName, u"TORVANE 다운로더"_s);
        QCOMPARE(sent.appIcon, u"torvane-downloader"_s);
        QVERIFY(sent.body.contains(u'3'));
        QVERIFY(sent.body.contains(u"/home/someone/Downloads/"_s));
        QVERIFY(sent.actions.contains(DesktopNotifier::openFolderAction()));
        QCOMPARE(sent.actions.size() % 2, 0); // key, label pairs
        QCOMPARE(sent.hints.value(u"desktop-entry"_s).toString(), u"torvane-downloader"_s);

        // Another notification's click opens nothing; this one's opens the folder once.
        m_notifications->invokeAction(sent.id + 100, DesktopNotifier::openFolderAction());
        m_notifications->invokeAction(sent.id, DesktopNotifier::openFolderAction());
        QVERIFY(open.wait(30000));
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().first().toString(), u"/home/someone/Downloads/"_s);

        // The next queue's end takes the place of this one.
        notifier.queueFinished(1, u"/home/someone/Downloads/"_s);
        QVERIFY(shown.wait(30000));
        // The id to replace is known only from the server's answer, which is why the second call
        // comes after shown. With it the server updates the first bubble instead of stacking
        // another.
        QCOMPARE(m_notifications->notifications.constLast().replacesId, sent.id);
    }

    // A notification server may render the body as markup, so a file name with tags in it has to
    // arrive as plain text.
    void failureNotificationCannotInjectMarkup()
    {
        DesktopNotifier notifier(u"TORVANE 다운로더"_s, u"torvane-downloader"_s);
        QSignalSpy shown(&notifier, &DesktopNotifier::shown);
        notifier.queueStoppedOnFailure(u"<a href=\"x\">1화</a> & more"_s);
        QVERIFY(shown.wait(30000));
        const FakeNotificationServer::Notification sent = m_notifications->notifications.constLast();
        QVERIFY(sent.actions.isEmpty());
        QVERIFY(!sent.body.contains(u'<'));
        // Escaped exactly once: were & replaced after <, the text would start with &amp;lt;
        // instead of &lt;.
        QVERIFY(sent.body.contains(u"&lt;a href=&quot;x&quot;&gt;1화&lt;/a&gt; &amp; more"_s));
        // The next failure, naming both files, takes its place.
        notifier.queueStoppedOnFailure(u"two files"_s);
        QVERIFY(shown.wait(30000));
        QCOMPARE(m_notifications->notifications.constLast().replacesId, sent.id);
    }

    void transferTakesOneInhibitorAndTheStopReleasesIt()
    {
        SleepInhibitor inhibitor(u"TORVANE 다운로더"_s, u"downloading"_s);
        QSignalSpy held(&inhibitor, &SleepInhibitor::heldChanged);
        const qsizetype before = m_login->locks.size();
        // Every progress report says "active" again: still one lock.
        inhibitor.setHeld(true);
        // No event loop has run since the first call, so this one meets a request still waiting
        // for its answer; the third call meets a lock already held. Neither may ask logind again,
        // or one stop could leave a lock behind.
        inhibitor.setHeld(true);
        QVERIFY(held.wait(30000));
        inhibitor.setHeld(true);
        QCOMPARE(held.size(), 1);
        QCOMPARE(held.first().first().toBool(), true);
        QVERIFY(inhibitor.isHeld());
        QCOMPARE(m_login->locks.size(), before + 1);
        const FakeLogin::Lock lock = m_login->locks.constLast();
        // logind's Inhibit takes what, who, why and mode; block forbids the sleep, delay only puts
        // it off for a limited time.
        QCOMPARE(lock.arguments, (QStringList{u"sleep"_s, u"TORVANE 다운로더"_s, u"downloading"_s, u"block"_s}));
        // Once the answer lets go of its copy, ours is the only one in this process, and open.
        QTRY_COMPARE_WITH_TIMEOUT(FakeLogin::openWriteEnds(lock), 1, 30000);
        QVERIFY(!FakeLogin::released(lock));

        inhibitor.setHeld(false);
        // No wait here: letting go needs no answer from the bus, so the signal must have been
        // emitted before setHeld() returns.
        QCOMPARE(held.size(), 2);
        QCOMPARE(held.last().first().toBool(), false);
        QVERIFY(!inhibitor.isHeld());
        // Ours is closed at once; the bus daemon's copy of the message may linger a moment.
        QCOMPARE(FakeLogin::openWriteEnds(lock), 0);
        QTRY_VERIFY_WITH_TIMEOUT(FakeLogin::released(lock), 30000);

        // The next run takes a new one.
        inhibitor.setHeld(true);
        QVERIFY(held.wait(30000));
        QCOMPARE(m_login->locks.size(), before + 2);
    }

    void queueStoppingBeforeTheAnswerHoldsNothing()
    {
        SleepInhibitor inhibitor(u"TORVANE 다운로더"_s, u"downloading"_s);
        QSignalSpy held(&inhibitor, &SleepInhibitor::heldChanged);
        const qsizetype before = m_login->locks.size();
        inhibitor.setHeld(true);
        inhibitor.setHeld(false);
        QVERIFY(PrivateBus::roundTrip(QDBusConnection::systemBus()));
        // The request had already gone out, so logind still answers with an open descriptor nobody
        // wants. The component must close it without reporting held, otherwise a lock would
        // outlive the stopped queue.
        QCOMPARE(m_login->locks.size(), before + 1);
        QVERIFY(held.isEmpty());
        QVERIFY(!inhibitor.isHeld());
        QTRY_VERIFY_WITH_TIMEOUT(FakeLogin::released(m_login->locks.constLast()), 30000);
    }

    // A transfer takes the block lock against sleep and the delay lock for sleep and shutdown;
    // logind's signals come as events, with its delay limit.
    void powerEventsHoldBothLocksAndHearTheManager()
    {
        // Microseconds, as logind gives it: 3000000 becomes the 3000 ms expected from
        // delayLimitMs() and from the shutdown signal.
        m_login->delayMaxUSec = 3000000;
        PowerEvents power(u"TORVANE 다운로더"_s, u"downloading"_s);
        QSignalSpy shutdown(&power, &PowerEvents::shutdownStarting);
        QSignalSpy sleep(&power, &PowerEvents::sleepStarting);
        QSignalSpy resumed(&power, &PowerEvents::resumed);
        const qsizetype blocks = m_login->locksFor(u"sleep"_s, u"block"_s).size();
        const qsizetype delays = m_login->locksFor(u"sleep:shutdown"_s, u"delay"_s).size();
        power.setTransferActive(true);
        // Unsaved work is what keeps the delay lock through the start of the sleep further down,
        // until setSaving(false).
        power.setSaving(true);
        QTRY_VERIFY_WITH_TIMEOUT(power.isDelaying(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(power.delayLimitMs(), 3000, 30000);
        QCOMPARE(m_login->locksFor(u"sleep"_s, u"block"_s).size(), blocks + 1);
        QCOMPARE(m_login->locksFor(u"sleep:shutdown"_s, u"delay"_s).size(), delays + 1);
        const FakeLogin::Lock block = m_login->locksFor(u"sleep"_s, u"block"_s).constLast();
        const FakeLogin::Lock delay = m_login->locksFor(u"sleep:shutdown"_s, u"delay"_s).constLast();
        QCOMPARE(delay.arguments,
                 (QStringList{u"sleep:shutdown"_s, u"TORVANE 다운로더"_s, u"downloading"_s, u"delay"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(FakeLogin::openWriteEnds(block) == 1 && FakeLogin::openWriteEnds(delay) == 1, 30000);

        QVERIFY(m_login->sendPrepareForShutdown(true));
        QVERIFY(shutdown.wait(30000));
        QCOMPARE(shutdown.first().first().toInt(), 3000);

        // Sleep: the block lock goes at once, the delay lock once nothing is left to save, and
        // nothing is taken again until the wake.
        QVERIFY(m_login->sendPrepareForSleep(true));
        QVERIFY(sleep.wait(30000));
        // The block lock's descriptor is already closed when sleepStarting arrives; the delay lock
        // stays because saving is still on, which leaves time to finish writing.
        QCOMPARE(FakeLogin::openWriteEnds(block), 0);
        QVERIFY(power.isDelaying());
        power.setSaving(false);
        QCOMPARE(FakeLogin::openWriteEnds(delay), 0);
        QTRY_VERIFY_WITH_TIMEOUT(FakeLogin::released(delay) && FakeLogin::released(block), 30000);
        power.setSaving(true);
        // Between the sleep signal and the wake these calls are only remembered: a round trip
        // later the delay lock count is unchanged. After the wake the lock is taken with no
        // further call.
        power.setTransferActive(true);
        QVERIFY(PrivateBus::roundTrip(QDBusConnection::systemBus()));
        QCOMPARE(m_login->locksFor(u"sleep:shutdown"_s, u"delay"_s).size(), delays + 1);

        QVERIFY(m_login->sendPrepareForSleep(false));
        QVERIFY(resumed.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(power.isDelaying(), 30000);
        QCOMPARE(m_login->locksFor(u"sleep:shutdown"_s, u"delay"_s).size(), delays + 2);
        // logind sends the same signal with false for the wake, and that must come out as resumed,
        // not as a second sleepStarting.
        QCOMPARE(sleep.size(), 1);
        m_login->delayMaxUSec = 5000000;
    }

    // The answer carries a descriptor: its type must be known to the process before the first
    // call, whoever else registered it. A child with no session bus at all holds the lock.
    void lockIsHeldWithoutASessionBus()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QSignalSpy inhibited(m_login, &FakeLogin::inhibited);
        child.start(QCoreApplication::applicationFilePath(), {u"--hold-lock"_s});
        QVERIFY(child.waitForStarted(30000));
        QVERIFY(inhibited.wait(30000));
        // Also ends when the child ends, so a child that failed is reported by the empty line
        // below at once, not after the full timeout.
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, 30000);
        QCOMPARE(child.readLine().trimmed(), QByteArray("held"));
        const FakeLogin::Lock lock = m_login->locks.constLast();
        QVERIFY(!FakeLogin::released(lock));
        child.closeWriteChannel(); // the child lets go and ends
        QVERIFY(child.waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(FakeLogin::released(lock), 30000);
    }

    // Without logind both locks say one line together.
    void absentLoginManagerSaysOneLine()
    {
        m_login->unregisterFromBus();
        m_lines.clear();
        {
            PowerEvents power(u"TORVANE 다운로더"_s, u"downloading"_s);
            // Two runs with two locks each could give four complaints; one line is allowed.
            for (int run = 0; run < 2; ++run) {
                power.setTransferActive(true);
                power.setSaving(true);
                QVERIFY(PrivateBus::roundTrip(QDBusConnection::systemBus()));
                power.setTransferActive(false);
                power.setSaving(false);
            }
            QCOMPARE(power.delayLimitMs(), PowerEvents::defaultDelayLimitMs);
        }
        QCOMPARE(m_lines.size(), 1);
        QVERIFY2(m_lines.at(0).startsWith(u"sleep inhibitor unavailable: "_s), qPrintable(m_lines.at(0)));
        QVERIFY(m_login->registerOnBus());
    }

    void taskbarSignalCarriesTheProgress()
    {
        LauncherEntryListener listener;
        // Listens on a connection of its own, so the signal has to travel over the bus as it would
        // to a real launcher.
        QVERIFY(listener.listen(m_desktop->session.connect(u"launcher-listener"_s)));
        QSignalSpy received(&listener, &LauncherEntryListener::received);

        TaskbarProgress progress(u"torvane-downloader"_s);
        progress.show(0.42);
        QVERIFY(received.wait(30000));
        // The same thousandth again sends nothing; hiding does.
        progress.show(0.4201);
        progress.show(std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(listener.updates.size(), 2, 30000);

        const LauncherEntryListener::Update shown = listener.updates.at(0);
        QCOMPARE(shown.sender, QDBusConnection::sessionBus().baseService());
        QCOMPARE(shown.applicationUri, u"application://torvane-downloader.desktop"_s);
        QCOMPARE(shown.properties.value(u"progress"_s).typeId(), int(QMetaType::Double));
        QCOMPARE(shown.properties.value(u"progress"_s).toDouble(), 0.42);
        QCOMPARE(shown.properties.value(u"progress-visible"_s).toBool(), true);
        QCOMPARE(listener.updates.at(1).properties.value(u"progress-visible"_s).toBool(), false);
    }

    void absentServicesSayOneLineEach()
    {
        m_notifications->unregisterFromBus();
        m_login->unregisterFromBus();
        m_lines.clear();
        {
            DesktopNotifier notifier(u"TORVANE 다운로더"_s, u"torvane-downloader"_s);
            SleepInhibitor inhibitor(u"TORVANE 다운로더"_s, u"downloading"_s);
            QSignalSpy shown(&notifier, &DesktopNotifier::shown);
            QSignalSpy held(&inhibitor, &SleepInhibitor::heldChanged);
            // Three runs ask for six notifications and three locks, yet one line per service is
            // allowed.
            for (int run = 0; run < 3; ++run) {
                notifier.queueFinished(2, u"/tmp/"_s);
                notifier.queueStoppedOnFailure(u"x"_s);
                inhibitor.setHeld(true);
                inhibitor.setHeld(true);
                // Notifications go over the session bus and locks over the system bus, so both
                // need a round trip before the failures are in.
                QVERIFY(PrivateBus::roundTrip(QDBusConnection::sessionBus()));
                QVERIFY(PrivateBus::roundTrip(QDBusConnection::systemBus()));
                inhibitor.setHeld(false);
            }
            QVERIFY(shown.isEmpty());
            QVERIFY(held.isEmpty());
        }
        m_lines.sort(); // the two buses answer in either order
        QCOMPARE(m_lines.size(), 2);
        QVERIFY2(m_lines.at(0).startsWith(u"desktop notifications unavailable: "_s), qPrintable(m_lines.at(0)));
        QVERIFY2(m_lines.at(1).startsWith(u"sleep inhibitor unavailable: "_s), qPrintable(m_lines.at(1)));
        QVERIFY(m_notifications->registerOnBus());
        QVERIFY(m_login->registerOnBus());
    }
};

TestDesktopServices *TestDesktopServices::s_current = nullptr;
QtMessageHandler TestDesktopServices::s_previous = nullptr;

// Keeps the text of messages whose category ends in .desktop, where the components log, and passes
// each message on to the handler it replaced. Other categories stay out of m_lines, where they
// would spoil the counts.
void TestDesktopServices::recordLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (s_current && QByteArray(context.category ? context.category : "").endsWith(".desktop"))
        s_current->m_lines.append(text);
    if (s_previous)
        s_previous(type, context, text);
}

// Child mode: takes a lock, says "held" once logind's answer is in, keeps it until standard
// input closes.
int holdLock()
{
    SleepInhibitor inhibitor(u"TORVANE 다운로더"_s, u"downloading"_s);
    QSignalSpy held(&inhibitor, &SleepInhibitor::heldChanged);
    inhibitor.setHeld(true);
    // Ends without the line: the parent then reads an empty line and its comparison fails.
    if (!held.wait(30000) || !inhibitor.isHeld())
        return 1;
    std::fputs("held\n", stdout);
    // Standard output is a pipe here and so buffered; unflushed, the line would wait until exit
    // while the parent waits for it.
    std::fflush(stdout);
    char byte = 0;
    // Blocks until the parent closes its end and read() returns 0; the lock needs no event loop to
    // stay held. Returning destroys the inhibitor and with it the lock.
    while (::read(STDIN_FILENO, &byte, 1) > 0) {}
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Checked before qExec() sees the arguments, because this is no option of Qt Test. The
    // application object comes first either way, since waiting for signals needs it.
    if (argc > 1 && qstrcmp(argv[1], "--hold-lock") == 0)
        return holdLock();
    TestDesktopServices test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktopservices.moc"
