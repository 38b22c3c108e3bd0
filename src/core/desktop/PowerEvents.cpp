#include "PowerEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString service = u"org.freedesktop.login1"_s;
const QString path = u"/org/freedesktop/login1"_s;
const QString manager = u"org.freedesktop.login1.Manager"_s;
}

PowerEvents::PowerEvents(const QString &who, const QString &why, QObject *parent)
    : QObject(parent)
    , m_notice(u"sleep inhibitor"_s)
    , m_block(who, why, u"sleep"_s, u"block"_s, &m_notice)
    , m_delay(who, why, u"sleep:shutdown"_s, u"delay"_s, &m_notice)
{
    listen();
}

PowerEvents::~PowerEvents() = default;

void PowerEvents::listen()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return; // the inhibitors say so when first asked
    // Subscribing needs no logind: its signals simply never come, and the inhibitors' one line
    // tells why.
    m_listening = bus.connect(service, path, manager, u"PrepareForShutdown"_s, this, SLOT(onPrepareForShutdown(bool)))
        && bus.connect(service, path, manager, u"PrepareForSleep"_s, this, SLOT(onPrepareForSleep(bool)));
    readDelayLimit();
}

void PowerEvents::readDelayLimit()
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << manager << u"InhibitDelayMaxUSec"_s;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(get, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError())
            return;
        bool ok = false;
        const qulonglong microseconds = reply.value().variant().toULongLong(&ok);
        // Zero or nonsense keeps the default; a very long one is bounded by the quit's own limit.
        if (ok && microseconds > 0)
            m_delayLimitMs = int(std::min<qulonglong>(microseconds / 1000, 24ULL * 3600 * 1000));
    });
}

void PowerEvents::setTransferActive(bool active)
{
    m_block.setHeld(active && !m_sleeping);
}

void PowerEvents::setSaving(bool saving)
{
    m_saving = saving;
    syncDelayLock();
}

void PowerEvents::syncDelayLock()
{
    // Going to sleep, the lock is only let go (once saved), never taken again.
    if (!m_sleeping || !m_saving)
        m_delay.setHeld(m_saving);
}

void PowerEvents::onPrepareForShutdown(bool starting)
{
    // false: a shutdown that was called off; nothing was stopped for it but the quit, which goes on.
    if (starting)
        emit shutdownStarting(m_delayLimitMs);
}

void PowerEvents::onPrepareForSleep(bool starting)
{
    if (starting) {
        m_sleeping = true;
        m_block.setHeld(false);
        emit sleepStarting(m_delayLimitMs);
        // Nothing to save (or saved at once): the machine may sleep now.
        syncDelayLock();
        return;
    }
    m_sleeping = false;
    emit resumed();
    syncDelayLock();
}
