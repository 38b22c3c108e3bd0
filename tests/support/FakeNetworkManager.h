#pragma once
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>

#include <atomic>

// A NetworkManager of the test's own on a private "system" bus: the manager object's state
// properties, and their changes told as NetworkManager tells them (PropertiesChanged), for
// QNetworkInformation's "networkmanager" backend in the program under test. The backend asks
// for the properties with a blocking call as the program starts: give the fake a thread of its
// own when the test blocks meanwhile (setOnline may be called from any thread).
class FakeNetworkManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)
    Q_PROPERTY(uint Connectivity READ connectivity)
    Q_PROPERTY(QDBusObjectPath PrimaryConnection READ primaryConnection)
    Q_PROPERTY(uint Metered READ metered)
public:
    explicit FakeNetworkManager(QDBusConnection bus);
    bool registerOnBus();

    // Connected to the internet (NM_STATE_CONNECTED_GLOBAL) or not at all (NM_STATE_DISCONNECTED).
    bool setOnline(bool online);

    uint state() const { return m_online ? 70 : 20; }
    uint connectivity() const { return m_online ? 4 : 1; } // full, none
    QDBusObjectPath primaryConnection() const { return QDBusObjectPath(QStringLiteral("/")); }
    uint metered() const { return 0; }

private:
    QDBusConnection m_bus;
    std::atomic<bool> m_online{true};
};
