#pragma once
#include "posix/FileDescriptor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QStringList>

#include <vector>

// A login manager of the test's own on a private "system" bus: Inhibit hands out the write
// end of a fresh pipe and keeps the read end, so the test sees when the last copy of the lock
// closes, as the real one would.
class FakeLogin : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
    Q_PROPERTY(qulonglong InhibitDelayMaxUSec READ inhibitDelayMaxUSec)
public:
    explicit FakeLogin(QDBusConnection bus);
    bool registerOnBus();
    void unregisterFromBus();

    struct Lock
    {
        QStringList arguments; // what, who, why, mode
        int readEnd = -1;      // owned by the FakeLogin
        QString pipeName;      // "pipe:[inode]", as /proc shows both ends
    };
    QList<Lock> locks;

    // What the manager answers for InhibitDelayMaxUSec (logind's default: 5 s).
    qulonglong delayMaxUSec = 5000000;
    qulonglong inhibitDelayMaxUSec() const { return delayMaxUSec; }
    // The manager's signals, as logind sends them before a shutdown or a sleep (true) and after
    // a wake (false).
    bool sendPrepareForShutdown(bool starting);
    bool sendPrepareForSleep(bool starting);
    // The locks taken for `what` in `mode` so far, oldest first.
    QList<Lock> locksFor(const QString &what, const QString &mode) const;

    // This process's open descriptors on the lock's write end.
    static int openWriteEnds(const Lock &lock);
    // The read end reports end of file: every write end is closed.
    static bool released(const Lock &lock);

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode);

signals:
    void inhibited();

private:
    QDBusConnection m_bus;
    std::vector<FileDescriptor> m_readEnds;
};
