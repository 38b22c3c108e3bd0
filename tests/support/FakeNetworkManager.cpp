/*
 * Serves the network state as D-Bus properties computed from one atomic flag, and announces each
 * setOnline call with a PropertiesChanged signal carrying the new values.
 */
#include "FakeNetworkManager.h"

#include <QDBusMessage>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
const QString serviceName = u"org.freedesktop.NetworkManager"_s;
const QString objectPath = u"/org/freedesktop/NetworkManager"_s;
}

FakeNetworkManager::FakeNetworkManager(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

bool FakeNetworkManager::registerOnBus()
{
    return m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllProperties)
        && m_bus.registerService(serviceName);
}

bool FakeNetworkManager::setOnline(bool online)
{
    // Stored before the signal is built, because state() and connectivity() read it:
    // setOnline(false) sends State 20 and Connectivity 1.
    m_online = online;
    QDBusMessage changed = QDBusMessage::createSignal(objectPath, u"org.freedesktop.DBus.Properties"_s,
                                                      u"PropertiesChanged"_s);
    changed << serviceName
            << QVariantMap{{u"State"_s, QVariant::fromValue(state())},
                           {u"Connectivity"_s, QVariant::fromValue(connectivity())}}
            << QStringList();
    return m_bus.send(changed);
}
