#include "SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>

SleepInhibitor::SleepInhibitor(QString who, QString why, QObject *parent)
    : QObject(parent)
    , m_who(std::move(who))
    , m_why(std::move(why))
    , m_notice(QStringLiteral("sleep inhibitor"))
{
}

SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::setHeld(bool held)
{
    if (held == m_wanted)
        return;
    m_wanted = held;
    if (held) {
        request();
        return;
    }
    m_refused = false;
    if (m_lock.isValid()) {
        m_lock = QDBusUnixFileDescriptor(); // closes our descriptor: logind lets go
        emit heldChanged(false);
    }
}

void SleepInhibitor::request()
{
    if (m_lock.isValid() || m_pending || m_refused)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        m_refused = true;
        m_notice.unavailable(QStringLiteral("no system bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << m_who << m_why << QStringLiteral("block");
    m_pending = bus.callWithCallback(call, this, SLOT(onInhibited(QDBusUnixFileDescriptor)),
                                     SLOT(onRefused(QDBusError)));
    if (!m_pending) {
        m_refused = true;
        m_notice.unavailable(bus.lastError().message());
    }
}

void SleepInhibitor::onInhibited(const QDBusUnixFileDescriptor &lock)
{
    m_pending = false;
    if (!lock.isValid()) {
        onRefused(QDBusError(QDBusError::InvalidArgs, QStringLiteral("no descriptor")));
        return;
    }
    // The queue may have stopped while the answer was on its way: then the answer's copy goes
    // with it and nothing is held.
    if (!m_wanted || m_lock.isValid())
        return;
    m_lock = lock;
    emit heldChanged(true);
}

void SleepInhibitor::onRefused(const QDBusError &error)
{
    m_pending = false;
    // Asked again only after the queue stood still; a refusal that comes after it did counts
    // for nothing.
    m_refused = m_wanted;
    m_notice.unavailable(error.name());
}
