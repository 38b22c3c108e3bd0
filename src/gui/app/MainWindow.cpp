#include "MainWindow.h"

#include "DesktopIntegration.h"
#include "SessionEnd.h"

#include "alerts/MessageBoxAlertPresenter.h"
#include "desktop/NetworkReachability.h"
#include "display/Alerts.h"
#include "queue/QueueDriver.h"
#include "window/ViewController.h"

namespace {
// The queue's events, handed to the desktop services.
void connectDesktop(const QueueDriver &driver, DesktopIntegration &desktop)
{
    QObject::connect(&driver, &QueueDriver::transferActiveChanged, &desktop, &DesktopIntegration::setQueueActive);
    QObject::connect(&driver, &QueueDriver::wholeQueueProgress, &desktop,
                     [&desktop](int percent) { desktop.setQueueProgress(percent); });
    QObject::connect(
        &driver, &QueueDriver::queueFinished, &desktop,
        [&desktop](int placedCount, const QString &folder) { desktop.queueFinished(placedCount, folder); });
    QObject::connect(&driver, &QueueDriver::queueStoppedOnFailure, &desktop,
                     &DesktopIntegration::queueStoppedOnFailure);
}

// The desktop's word on the network, for the queue's failures.
void connectNetwork(QueueDriver &driver, const NetworkReachability &network)
{
    QObject::connect(&network, &NetworkReachability::reachableChanged, &driver,
                     &QueueDriver::networkReachabilityChanged);
    if (network.isKnown())
        driver.networkReachabilityChanged(network.isReachable());
}
}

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
    auto *desktop = new DesktopIntegration(*window, window.get());
    connectDesktop(window->queue().driver(), *desktop);
    new SessionEnd(*window, window->queue().driver(), desktop->powerEvents(), window.get());
    connectNetwork(window->queue().driver(), *new NetworkReachability(window.get()));
    return window;
}
