#pragma once
#include <atomic>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

// One httplib server on 127.0.0.1, listening on a thread of its own from startListening() until
// stop() or destruction. Routes and settings are the owner's, set on server() before binding.
class LoopbackListener
{
public:
    explicit LoopbackListener(std::unique_ptr<httplib::Server> server);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    httplib::Server &server() const { return *m_server; }
    // Binds the port (0: any free one); false when the server is not valid (a certificate or
    // key it could not load) or the port cannot be had.
    bool bind(int port = 0);
    void startListening();
    bool start(int port = 0);
    int port() const { return m_port; }
    // Stops taking connections and waits for the listening thread, which waits for the answers
    // in flight: whatever holds an answer open must be woken first.
    void stop();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded{false};
    int m_port = -1;
};
