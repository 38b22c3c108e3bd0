#include "AppDelegate.h"
#include "instance/CommandLine.h"
#include "DesktopIntegration.h"
#include "MainWindow.h"
#include "QtTranslations.h"
#include "instance/SingleInstance.h"

#include "controls/ZubWebview.h"

#include "platform/BuildSettings.h"
#include "shell/DefaultSchemeHandler.h"
#include "shell/UrlIntake.h"
#include "display/Texts.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
int answer(const CommandLine &line)
{
    const bool error = line.action() == CommandLine::Action::Error;
    const QByteArray text = line.text().toLocal8Bit();
    std::fputs(text.constData(), error ? stderr : stdout);
    if (error)
        std::fputs("\nTry 'torvane-downloader --help'.\n", stderr);
    return error ? 1 : 0;
}
}

int main(int argc, char *argv[])
{
    // Help, version and a bad option are answered before the application exists: they need no
    // display.
    const CommandLine early = CommandLine::parse(
        CommandLine::withoutToolkitOptions(CommandLine::arguments(argc, argv)));
    if (early.action() != CommandLine::Action::Run)
        return answer(early);
    // A launch while the client runs only hands its URL over: no application object, display,
    // web engine or translations for that (where no instance holds the lock, start() decides).
    if (const std::optional<int> handedOver = SingleInstance::handOverExitCode(early.urls(),
                                                                               SingleInstance::launchActivationToken()))
        return *handedOver;

    // The banner's web engine reads its sandbox switch and GL sharing before the application exists.
    ZubWebview::prepareEnvironment();
    const QByteArray activationToken = SingleInstance::launchActivationToken();
    QApplication app(argc, argv); // takes Qt's own options out of argv
    const UiLanguage::Language language = UiLanguage::fromEnvironment();
    QtTranslations::install(app, language);
    // Dates and names that Qt forms (the folder chooser's) speak the window's language, not the
    // system locale's.
    QLocale::setDefault(language == UiLanguage::Language::English ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                                  : QLocale(QLocale::Korean, QLocale::SouthKorea));
    const QString bundleId = BuildSettings::bundleId();
    QCoreApplication::setOrganizationName(bundleId.section(u'.', 0, -2));
    // The name stays the bundle identifier (settings, folders); people see the display name,
    // which titles every window and dialog.
    QCoreApplication::setApplicationName(bundleId);
    QCoreApplication::setApplicationVersion(BuildSettings::version());
    QGuiApplication::setApplicationDisplayName(Texts::applicationName());
    // The Wayland application id and the desktop entry's name; the X11 class is the application name.
    QGuiApplication::setDesktopFileName(bundleId);
    Q_INIT_RESOURCE(app); // the resource lives in a static library
    QApplication::setWindowIcon(QIcon(u":/app/torvane-downloader.svg"_s));

    const CommandLine line = CommandLine::parse(argc, argv);
    if (line.action() != CommandLine::Action::Run)
        return answer(line);

    // Before any window: a later launch only hands its URL over.
    SingleInstance instance;
    switch (instance.start(line.urls(), activationToken)) {
    case SingleInstance::Role::Forwarded:
        return 0;
    case SingleInstance::Role::Failed:
        return 1;
    case SingleInstance::Role::Primary:
        break;
    }

    UrlIntake &intake = UrlIntake::shared();
    AppDelegate delegate(app, intake);
    QObject::connect(&instance, &SingleInstance::urlsReceived, &delegate, &AppDelegate::openUrls);
    delegate.applicationDidFinishLaunching();
    DefaultSchemeHandler::ensureInBackground();

    const std::unique_ptr<QWidget> window = createMainWindow();
    QObject::connect(&instance, &SingleInstance::activationRequested, window.get(),
                     [&window](const QByteArray &token) { DesktopIntegration::bringForward(*window, token); });
    window->show();
    // In case the window did not say so itself; held URLs wait for an observer either way.
    intake.windowReady();
    delegate.openUrls(line.urls());
    return app.exec();
}
