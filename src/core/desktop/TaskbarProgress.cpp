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
    : m_applicationUri(QStringLiteral("application://") + desktopFileId + QStringLiteral(".desktop"))
    , m_notice(QStringLiteral("task-bar progress"))
{
}

void TaskbarProgress::show(std::optional<double> fraction)
{
    std::optional<int> perMille;
    if (fraction)
        perMille = std::isfinite(*fraction) ? int(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000.0)) : 0;
    // Nothing shown yet and nothing to show: a run without progress sends nothing at all.
    if ((m_sent && perMille == m_shownPerMille) || (!m_sent && !perMille))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_notice.unavailable(QStringLiteral("no session bus"));
        return;
    }
    const QVariantMap properties{
        {QStringLiteral("progress"), double(perMille.value_or(0)) / 1000.0},
        {QStringLiteral("progress-visible"), perMille.has_value()},
    };
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    signal << m_applicationUri << properties;
    if (!bus.send(signal)) {
        m_notice.unavailable(bus.lastError().message());
        return;
    }
    m_sent = true;
    m_shownPerMille = perMille;
}
