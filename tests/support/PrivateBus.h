#pragma once
#include "SpawnedProcess.h"

#include <QDBusConnection>
#include <QString>
#include <QTemporaryDir>

// A dbus-daemon of the test's own, listening in a temporary folder, open to everyone on it;
// stopped by its process id when the object goes. `type` is "session" or "system" (the rules
// are the same; the name only tells the two apart in a listing).
class PrivateBus
{
public:
    explicit PrivateBus(const QString &type);
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when the daemon did not start.
    QString address() const { return m_address; }
    // A connection of the test's own to this bus (for fakes and listeners), by name.
    QDBusConnection connect(const QString &name);
    // Returns once the bus has handled every message sent on `connection` before, and every
    // answer to an earlier asynchronous call on it has reached its watcher: an asynchronous
    // call to the daemon, waited for in the event loop (answers arrive in order).
    static bool roundTrip(const QDBusConnection &connection);

private:
    QTemporaryDir m_folder;
    SpawnedProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
