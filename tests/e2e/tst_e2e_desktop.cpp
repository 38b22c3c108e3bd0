// The whole program on a desktop of the test's own: private session and "system" buses with a
// notification server, a login manager and a dock listening. A purchase handed over runs the
// queue to its end: one lock against sleep while it runs, let go at the end; the task-bar entry
// shows the progress and hides it; one notification names the files and their folder.
#include "ClientProcess.h"
#include "DevService.h"
#include "LauncherEntryListener.h"
#include "PrivateDesktop.h"

#include "desktop/DesktopNotifier.h"
#include "platform/BuildSettings.h"
#include "shell/AppShell.h"

#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

class TestEndToEndDesktop : public QObject
{
    Q_OBJECT

    // The buses first: the client's environment is read when it starts.
    PrivateDesktop m_desktop;
    DevService m_service;
    ClientProcess m_client;
    LauncherEntryListener m_dock;

    bool filesPlaced() const
    {
        const QString folder = AppShell::defaultDownloadFolderPath() + u"테스트 자료/"_s;
        for (const auto &[name, relative] :
             {std::pair{u"alpha.bin"_s, u"alpha.bin"_s}, std::pair{u"beta.bin"_s, u"베타 파일.mp4"_s},
              std::pair{u"gamma.bin"_s, u"gamma 50%.dat"_s}}) {
            if (QFileInfo(folder + relative).size() != m_service.fileSize(name))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_desktop.isReady(), "the private buses or their fakes did not start");
        QVERIFY(m_dock.listen(m_desktop.session.connect(u"dock"_s)));
        QVERIFY(m_service.start());
        m_service.applyToEnvironment();
    }

    void queueRunTellsTheDesktop()
    {
        QVERIFY(m_client.start());
        QCOMPARE(ClientProcess::handOver(u"torvanedwformac://data?vm_idx=1001&vv_idx=2002"_s), 0);
        QTRY_VERIFY_WITH_TIMEOUT(filesPlaced(), 90000);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.notifications->notifications.size(), 1, 30000);

        const FakeNotificationServer::Notification sent = m_desktop.notifications->notifications.constFirst();
        QVERIFY2(sent.body.contains(u'3'), qPrintable(sent.body));
        QVERIFY2(sent.body.contains(u"테스트 자료"_s), qPrintable(sent.body));
        QVERIFY(sent.actions.contains(DesktopNotifier::openFolderAction()));

        // One lock against sleep and one delaying sleep and shutdown for the whole run, both let
        // go when the queue stood still.
        QCOMPARE(m_desktop.login->locks.size(), 2);
        QCOMPARE(m_desktop.login->locksFor(u"sleep"_s, u"block"_s).size(), 1);
        QCOMPARE(m_desktop.login->locksFor(u"sleep:shutdown"_s, u"delay"_s).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(FakeLogin::released(m_desktop.login->locks.constFirst())
                                     && FakeLogin::released(m_desktop.login->locks.constLast()),
                                 30000);

        // The dock saw progress, then the bar hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!m_dock.updates.isEmpty()
                                     && !m_dock.updates.constLast().properties.value(u"progress-visible"_s).toBool(),
                                 30000);
        bool shown = false;
        for (const LauncherEntryListener::Update &update : std::as_const(m_dock.updates)) {
            // The desktop entry named after the bundle identifier.
            QCOMPARE(update.applicationUri, u"application://"_s + BuildSettings::bundleId() + u".desktop"_s);
            shown = shown || update.properties.value(u"progress-visible"_s).toBool();
        }
        QVERIFY(shown);
        QVERIFY(m_client.isRunning());
    }

    void cleanupTestCase() { m_client.kill(); }
};

QTEST_GUILESS_MAIN(TestEndToEndDesktop)
#include "tst_e2e_desktop.moc"
