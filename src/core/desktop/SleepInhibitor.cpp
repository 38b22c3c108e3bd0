#include "SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

using namespace Qt::StringLiterals;

SleepInhibitor::SleepInhibitor(QString who, QString why, QObject *parent)
    : SleepInhibitor(std::move(who), std::move(why), u"sleep"_s, u"block"_s, nullptr, parent)
{
}

SleepInhibitor::SleepInhibitor(QString who, QString why, QString what, QString mode, DesktopServiceNotice *notice,
                               QObject *parent)
    : QObject(parent)
    , m_who(std::move(who))
    , m_why(std::move(why))
    , m_what(std::move(what))
    , m_mode(std::move(mode))
    , m_ownNotice(u"sleep inhibitor"_s)
    , m_notice(notice ? notice : &m_ownNotice)
{
    // The answer's slot names the type: without it registered, the reply cannot be delivered
    // and logind sees the lock let go at once. Nothing else in the process need have done it.
    qRegisterMetaType<QDBusUnixFileDescriptor>();
    qDBusRegisterMetaType<QDBusUnixFileDescriptor>();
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
        m_notice->unavailable(u"no system bus"_s);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                                                       u"org.freedesktop.login1.Manager"_s, u"Inhibit"_s);
    call << m_what << m_who << m_why << m_mode;
    m_pending = bus.callWithCallback(call, this, SLOT(onInhibited(QDBusUnixFileDescriptor)),
                                     SLOT(onRefused(QDBusError)));
    if (!m_pending) {
        m_refused = true;
        m_notice->unavailable(bus.lastError().message());
    }
}

void SleepInhibitor::onInhibited(const QDBusUnixFileDescriptor &lock)
{
    m_pending = false;
    if (!lock.isValid()) {
        onRefused(QDBusError(QDBusError::InvalidArgs, u"no descriptor"_s));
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
    m_notice->unavailable(error.name());
}
