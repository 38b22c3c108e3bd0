#include "Alerts.h"

#include "AlertPresenter.h"
#include "Texts.h"
#include "platform/LineOutput.h"
#include "platform/MainQueue.h"

#include <QStringList>

#include <deque>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
struct PendingAlert
{
    QString message;
    QString informative;
    // A file alert: the files' lines, each once. Other alerts never join.
    bool joins = false;
    QStringList lines;

    QString text() const
    {
        if (lines.isEmpty())
            return informative;
        const QString files = Texts::failedFileLines(lines);
        return informative.isEmpty() ? files : informative + u"\n\n"_s + files;
    }
};

// GUI-thread state only: every access below runs there.
AlertPresenter *g_presenter = nullptr;
std::deque<PendingAlert> g_pending;
bool g_draining = false;
// The file alert on screen; it lives in drainPending's frame while it is presented.
PendingAlert *g_shownFileAlert = nullptr;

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
        PendingAlert alert = std::move(g_pending.front());
        g_pending.pop_front();
        if (alert.joins && g_presenter)
            g_shownFileAlert = &alert;
        present(alert.message, alert.text());
        g_shownFileAlert = nullptr;
    }
    g_draining = false;
}

void joinFileAlert(const QString &message, const QString &informative, const QString &line)
{
    const auto addLine = [&line](PendingAlert &alert) {
        if (line.isEmpty() || alert.lines.contains(line))
            return false;
        alert.lines.append(line);
        return true;
    };
    if (g_shownFileAlert) {
        if (addLine(*g_shownFileAlert))
            g_presenter->update(g_shownFileAlert->text());
        return;
    }
    for (PendingAlert &waiting : g_pending) {
        if (waiting.joins) {
            addLine(waiting);
            return;
        }
    }
    PendingAlert alert{message, informative, true, {}};
    addLine(alert);
    g_pending.push_back(std::move(alert));
    drainPending();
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
        g_pending.push_back(PendingAlert{message, informative, false, {}});
        drainPending();
    });
}

void Alerts::showFileAlertLater(const QString &message, const QString &informative, const QString &fileLine)
{
    MainQueue::async([message, informative, fileLine] { joinFileAlert(message, informative, fileLine); });
}

void Alerts::setPresenter(AlertPresenter *presenter)
{
    g_presenter = presenter;
}

AlertPresenter *Alerts::presenter()
{
    return g_presenter;
}
