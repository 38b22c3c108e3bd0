#include "MainWindow.h"

#include "alerts/MessageBoxAlertPresenter.h"
#include "display/Alerts.h"
#include "window/ViewController.h"

std::unique_ptr<QWidget> createMainWindow()
{
    // Alerts are message boxes; a headless run (the end-to-end tests) asks for them as lines on
    // standard output instead, since nobody could dismiss a modal box there.
    if (qEnvironmentVariable("TORVANE_ALERTS_TO_STDOUT") != u"1") {
        static MessageBoxAlertPresenter presenter;
        Alerts::setPresenter(&presenter);
    }
    // The window subscribes to the shell's notifications and calls UrlIntake::windowReady()
    // while it loads.
    return std::make_unique<ViewController>();
}
