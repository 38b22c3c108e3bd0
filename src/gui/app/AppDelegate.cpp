/*
 * Connects the application's signals and launch calls to the shell and the URL intake. It keeps
 * only a reference to the intake, which must outlive it.
 */
#include "AppDelegate.h"

#include "platform/NotificationCenter.h"
#include "shell/AppShell.h"
#include "shell/UrlIntake.h"

#include <QGuiApplication>

AppDelegate::AppDelegate(QGuiApplication &application, UrlIntake &intake, QObject *parent)
    : QObject(parent)
    , m_intake(intake)
{
    // Otherwise Qt could end the program by itself when the last window closes, before the
    // notification's observer decides.
    application.setQuitOnLastWindowClosed(false);
    // Called for the notification it posts; the returned false is not used here.
    connect(&application, &QGuiApplication::lastWindowClosed, this,
            [this] { applicationShouldTerminateAfterLastWindowClosed(); });
    connect(&application, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
}

void AppDelegate::applicationDidFinishLaunching()
{
    AppShell::runLaunchSteps();
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed()
{
    NotificationCenter::defaultCenter().post(AppShell::terminateViewNotification());
    return false;
}

void AppDelegate::openUrls(const QList<QByteArray> &urls)
{
    m_intake.openUrls(urls);
}
