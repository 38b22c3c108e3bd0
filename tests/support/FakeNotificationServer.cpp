/*
 * Plays the notification service on the given bus: calls arrive through exported slots and are
 * recorded, and clicks go out as signals built by hand.
 */
#include "FakeNotificationServer.h"

#include <QDBusMessage>

using namespace Qt::StringLiterals;

namespace {
const QString serviceName = u"org.freedesktop.Notifications"_s;
const QString objectPath = u"/org/freedesktop/Notifications"_s;
}

FakeNotificationServer::FakeNotificationServer(QDBusConnection bus, QStringList capabilities)
    : m_bus(std::move(bus))
    , m_capabilities(std::move(capabilities))
{
}

bool FakeNotificationServer::registerOnBus()
{
    // The object must be in place before the name attracts callers.
    return m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)
        && m_bus.registerService(serviceName);
}

void FakeNotificationServer::unregisterFromBus()
{
    m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(objectPath);
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int expireTimeout)
{
    // A replacement keeps its id and uses up no new one: calls replacing 0, 1 and 0 get 1, 1 and
    // 2.
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    notifications.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    // Emitted after the append, so slots find the new entry last in the list.
    emit notified();
    return id;
}

void FakeNotificationServer::invokeAction(uint id, const QString &key)
{
    // The interface has the same name as the service, hence serviceName here.
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, serviceName, u"ActionInvoked"_s);
    signal << id << key;
    m_bus.send(signal);
}
