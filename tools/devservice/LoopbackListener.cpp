#include "LoopbackListener.h"

#include <httplib.h>

namespace {
constexpr const char *kHost = "127.0.0.1";
}

LoopbackListener::LoopbackListener(std::unique_ptr<httplib::Server> server)
    : m_server(std::move(server))
{
}

LoopbackListener::~LoopbackListener()
{
    stop();
}

bool LoopbackListener::bind(int port)
{
    if (!m_server->is_valid())
        return false;
    if (port == 0)
        m_port = m_server->bind_to_any_port(kHost);
    else
        m_port = m_server->bind_to_port(kHost, port) ? port : -1;
    return m_port > 0;
}

void LoopbackListener::startListening()
{
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_listenEnded = true;
    });
    // httplib's stop() does nothing until the listening loop has begun, and a stop() that came
    // before it would leave stop() joining a thread that never ends.
    while (!m_server->is_running() && !m_listenEnded)
        std::this_thread::yield();
}

bool LoopbackListener::start(int port)
{
    if (!bind(port))
        return false;
    startListening();
    return true;
}

void LoopbackListener::stop()
{
    if (!m_thread.joinable())
        return;
    m_server->stop();
    m_thread.join();
}
