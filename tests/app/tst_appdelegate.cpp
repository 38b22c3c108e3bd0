/*
 * Checks that AppDelegate keeps the application alive when its last window closes and that opened
 * URLs reach the intake it was given. The first test needs a real main loop: it closes one widget
 * twice from inside the loop and counts the notification posted for each close. The others call
 * the delegate directly. The intake is built before the delegate in each test, so it also outlives
 * it.
 */
#include "app/AppDelegate.h"

#include "platform/NotificationCenter.h"
#include "shell/AppShell.h"
#include "shell/UrlIntake.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

class TestAppDelegate : public QObject
{
    Q_OBJECT

private slots:
    void closingTheLastWindowNeverQuits()
    {
        auto *app = qApp;
        UrlIntake intake([](const QString &) {});
        AppDelegate delegate(*app, intake);
        // Qt quits with the last window by default, so building the delegate must have switched
        // that off.
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());

        QObject window;
        int terminateViews = 0;
        NotificationCenter::defaultCenter().addObserver(AppShell::terminateViewNotification(), &window,
                                                        [&](const Notification &n) {
                                                            // The notification has to come bare, with neither an
                                                            // object nor user info.
                                                            QVERIFY(!n.object.isValid());
                                                            QVERIFY(n.userInfo.isEmpty());
                                                            ++terminateViews;
                                                        });
        // The platform tells about the last window only while the main loop runs.
        QSignalSpy quitting(app, &QCoreApplication::aboutToQuit);
        QWidget widget;
        bool loopStillRan = false;
        // A zero timer fires only once exec() below is running, which puts the closing inside the
        // main loop.
        QTimer::singleShot(0, this, [&] {
            for (int round = 1; round <= 2; ++round) {
                widget.show();
                QVERIFY(QTest::qWaitForWindowExposed(&widget));
                widget.close();
                QTRY_COMPARE(terminateViews, round); // each time it is asked
            }
            // Had closing quit the application, the loop would have ended before this.
            QTimer::singleShot(0, this, [&] {
                loopStillRan = quitting.isEmpty();
                QCoreApplication::exit(0);
            });
        });
        QCoreApplication::exec();
        // Had the application quit early, exec() would have returned without the inner timer
        // running, and the flag would still be false.
        QVERIFY(loopStillRan);
        QCOMPARE(terminateViews, 2);
    }

    void answers()
    {
        UrlIntake intake([](const QString &) {});
        AppDelegate delegate(*qApp, intake);
        // The delegate's own answer is separate from Qt's quitOnLastWindowClosed, which the first
        // test looks at, so it is checked by itself.
        QVERIFY(!delegate.applicationShouldTerminateAfterLastWindowClosed());
        QVERIFY(AppDelegate::applicationSupportsSecureRestorableState());
    }

    void urlsGoToTheIntake()
    {
        QStringList printed;
        UrlIntake intake([&](const QString &line) { printed.append(line); });
        AppDelegate delegate(*qApp, intake);
        // One URL must come out of the intake as exactly one line, unchanged.
        delegate.openUrls({"torvanedwformac://data?vm_idx=3"});
        QCOMPARE(printed, QStringList{u"torvanedwformac://data?vm_idx=3"_s});
    }
};

QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
