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
    notifications = std::make_unique<FakeNotificationServer>(
        session.connect(QStringLiteral("fake-session")),
        QStringList{QStringLiteral("actions"), QStringLiteral("body-markup")});
    login = std::make_unique<FakeLogin>(system.connect(QStringLiteral("fake-system")));
    m_ready = notifications->registerOnBus() && login->registerOnBus();
}

PrivateDesktop::~PrivateDesktop()
{
    // The fakes before the connections they use.
    notifications.reset();
    login.reset();
}
