/*
 * Rounds the queue's progress to whole thousandths and broadcasts it on the session bus as an
 * update of the application's launcher entry. The last value that went out is kept, and a call
 * that would repeat it returns before touching the bus.
 */
#include "TaskbarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

QString TaskbarProgress::objectPath()
{
    return u"/com/torvane/downloader/LauncherEntry"_s;
}

TaskbarProgress::TaskbarProgress(const QString &desktopFileId)
    : m_applicationUri(u"application://"_s + desktopFileId + u".desktop"_s)
    , m_notice(u"task-bar progress"_s)
{
}

void TaskbarProgress::show(std::optional<double> fraction)
{
    std::optional<int> perMille;
    // Whole thousandths make the comparison below exact: 0.5 and 0.5004 both give 500, so the
    // second sends nothing. NaN or infinity becomes 0, a visible empty bar.
    if (fraction)
        perMille = std::isfinite(*fraction) ? int(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000.0)) : 0;
    // Nothing shown yet and nothing to show: a run without progress sends nothing at all.
    if ((m_sent && perMille == m_shownPerMille) || (!m_sent && !perMille))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_notice.unavailable(u"no session bus"_s);
        return;
    }
    const QVariantMap properties{
        {u"progress"_s, double(perMille.value_or(0)) / 1000.0},
        {u"progress-visible"_s, perMille.has_value()},
    };
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s);
    signal << m_applicationUri << properties;
    if (!bus.send(signal)) {
        m_notice.unavailable(bus.lastError().message());
        return;
    }
    // Remembered only after a successful send, so the same value is tried again after a failure.
    m_sent = true;
    m_shownPerMille = perMille;
}
