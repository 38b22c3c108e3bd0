#include "Alerts.h"

#include "AlertPresenter.h"
#include "platform/LineOutput.h"
#include "platform/MainQueue.h"

#include <deque>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// GUI-thread state only: every access below runs there.
AlertPresenter *g_presenter = nullptr;
std::deque<std::pair<QString, QString>> g_pending;
bool g_draining = false;

void present(const QString &message, const QString &informative)
{
    if (g_presenter) {
        g_presenter->present(message, informative);
        return;
    }
    LineOutput::printLine(u"[Alert]: "_s + message + u" | "_s + informative);
}

// A modal alert runs a nested event loop, in which the next queued alert would otherwise
// start on top of the first. Later alerts wait in order until the current one is dismissed.
void drainPending()
{
    if (g_draining)
        return;
    g_draining = true;
    while (!g_pending.empty()) {
        const auto [message, informative] = std::move(g_pending.front());
        g_pending.pop_front();
        present(message, informative);
    }
    g_draining = false;
}
}

void Alerts::showAlert(const QString &message, const QString &informative)
{
    // Widgets live on the GUI thread; from anywhere else the alert can only be deferred.
    if (!MainQueue::isMainThread()) {
        showAlertLater(message, informative);
        return;
    }
    present(message, informative);
}

void Alerts::showAlertLater(const QString &message, const QString &informative)
{
    MainQueue::async([message, informative] {
        g_pending.emplace_back(message, informative);
        drainPending();
    });
}

void Alerts::setPresenter(AlertPresenter *presenter)
{
    g_presenter = presenter;
}

AlertPresenter *Alerts::presenter()
{
    return g_presenter;
}
