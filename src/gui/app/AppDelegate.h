#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>

class QGuiApplication;
class UrlIntake;

// The shell around the single window. Holds no state: it runs the launch steps, hands URLs to
// the intake and keeps the process alive when the last window closes (the window decides
// about quitting when it sees "ViewController.TerminateViewNotification"). GUI thread.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // Turns off quitting on the last window's close and watches for it.
    AppDelegate(QGuiApplication &application, UrlIntake &intake, QObject *parent = nullptr);

    // The launch steps (AppShell::runLaunchSteps).
    void applicationDidFinishLaunching();
    // Nothing: transfers in progress are neither paused nor saved here.
    void applicationWillTerminate() {}
    static bool applicationSupportsSecureRestorableState() { return true; }
    // Posts the terminate-view notification and answers false, every time it is asked.
    bool applicationShouldTerminateAfterLastWindowClosed();
    // URLs from the command line or a later launch.
    void openUrls(const QList<QByteArray> &urls);

private:
    UrlIntake &m_intake;
};
