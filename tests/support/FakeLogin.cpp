/*
 * Plays the login manager over D-Bus: each Inhibit call makes a pipe, answers with its write end
 * and records the call in locks. The tests then look at a recorded lock through its read
 * descriptor and pipe name, using /proc and poll, without asking the bus. The two send functions
 * emit the manager's signals on the same connection.
 */
#include "FakeLogin.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString serviceName = u"org.freedesktop.login1"_s;
const QString objectPath = u"/org/freedesktop/login1"_s;

QString descriptorTarget(int fd)
{
    return QFile::symLinkTarget(u"/proc/self/fd/"_s + QString::number(fd));
}
}

FakeLogin::FakeLogin(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

bool FakeLogin::registerOnBus()
{
    // The object goes up before the name is claimed, so a caller that finds the name also finds
    // the object.
    return m_bus.registerObject(objectPath, this,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        && m_bus.registerService(serviceName);
}

void FakeLogin::unregisterFromBus()
{
    m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(objectPath);
}

QDBusUnixFileDescriptor FakeLogin::Inhibit(const QString &what, const QString &who, const QString &why,
                                           const QString &mode)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    FileDescriptor writeEnd(ends[1]);
    // m_readEnds keeps the read end open; the Lock holds only its number, which is valid as long
    // as this object lives.
    m_readEnds.emplace_back(ends[0]);
    locks.append({{what, who, why, mode}, ends[0], descriptorTarget(ends[0])});
    // The answer carries its own copy; ours goes now.
    QDBusUnixFileDescriptor answer(writeEnd.get());
    writeEnd.reset();
    // The lock is already recorded here, so a directly connected slot finds it in locks.
    emit inhibited();
    return answer;
}

bool FakeLogin::sendPrepareForShutdown(bool starting)
{
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, u"org.freedesktop.login1.Manager"_s,
                                                     u"PrepareForShutdown"_s);
    signal << starting;
    return m_bus.send(signal);
}

bool FakeLogin::sendPrepareForSleep(bool starting)
{
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, u"org.freedesktop.login1.Manager"_s,
                                                     u"PrepareForSleep"_s);
    signal << starting;
    return m_bus.send(signal);
}

QList<FakeLogin::Lock> FakeLogin::locksFor(const QString &what, const QString &mode) const
{
    QList<Lock> found;
    for (const Lock &lock : locks) {
        // Both texts must match exactly: a lock taken for "shutdown:sleep" is not found by asking
        // for "shutdown".
        if (lock.arguments.value(0) == what && lock.arguments.value(3) == mode)
            found.append(lock);
    }
    return found;
}

int FakeLogin::openWriteEnds(const Lock &lock)
{
    int count = 0;
    const QStringList entries =
        QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const int fd = entry.toInt();
        // Both ends of a pipe show the same link target, so the read end has to be left out by
        // number.
        if (fd != lock.readEnd && descriptorTarget(fd) == lock.pipeName)
            ++count;
    }
    return count;
}

bool FakeLogin::released(const Lock &lock)
{
    // A zero timeout makes this a look, not a wait. poll reports POLLHUP without being asked for
    // it; while a write end is open and nothing was written, it returns 0 and the lock counts as
    // held.
    pollfd poller{lock.readEnd, POLLIN, 0};
    return ::poll(&poller, 1, 0) == 1 && (poller.revents & POLLHUP);
}
