#pragma once
#include "FakeLogin.h"
#include "FakeNotificationServer.h"
#include "PrivateBus.h"

#include <memory>

// A private session bus with a notification server and a private "system" bus with a login
// manager, all of the test's own, and the environment pointed at them. Make it before anything
// opens the application's bus connections (Qt reads the addresses once).
class PrivateDesktop
{
public:
    PrivateDesktop();
    ~PrivateDesktop();

    // Both daemons run and both fakes own their names.
    bool isReady() const { return m_ready; }

    PrivateBus session;
    PrivateBus system;
    std::unique_ptr<FakeNotificationServer> notifications;
    std::unique_ptr<FakeLogin> login;

private:
    bool m_ready = false;
};
