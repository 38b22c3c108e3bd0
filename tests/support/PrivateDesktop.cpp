/*
 * Starts both buses, points the environment at them and puts a fake service on each. If either
 * address is empty, the constructor stops with the environment untouched and both fakes null, so
 * isReady() has to be checked first.
 */
#include "PrivateDesktop.h"

using namespace Qt::StringLiterals;

PrivateDesktop::PrivateDesktop()
    : session(u"session"_s)
    , system(u"system"_s)
{
    if (session.address().isEmpty() || system.address().isEmpty())
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", session.address().toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", system.address().toUtf8());
    notifications = std::make_unique<FakeNotificationServer>(session.connect(u"fake-session"_s),
                                                             QStringList{u"actions"_s, u"body-markup"_s});
    login = std::make_unique<FakeLogin>(system.connect(u"fake-system"_s));
    m_ready = notifications->registerOnBus() && login->registerOnBus();
}

PrivateDesktop::~PrivateDesktop()
{
    // The fakes before the connections they use.
    notifications.reset();
    login.reset();
}
