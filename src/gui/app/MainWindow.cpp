#include "MainWindow.h"

#include "alerts/MessageBoxAlertPresenter.h"
#include "display/Alerts.h"
#include "window/ViewController.h"

std::unique_ptr<QWidget> createMainWindow()
{
    // Alerts are message boxes; a headless run (the end-to-end tests) asks for them as lines on
    // standard output instead, since nobody could dismiss a modal box there.
    static MessageBoxAlertPresenter presenter;
    if (qEnvironmentVariable("TORVANE_ALERTS_TO_STDOUT") != u"1")
        Alerts::setPresenter(&presenter);
    // The window subscribes to the shell's notifications and calls UrlIntake::windowReady()
    // while it loads.
    auto window = std::make_unique<ViewController>();
    presenter.setParentWindow(window.get());
    return window;
}
