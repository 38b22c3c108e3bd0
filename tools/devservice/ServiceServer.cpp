/*
 * Sets up an HTTPS listener and, if asked, a plain HTTP one over the same route objects, and logs
 * the answers that are not streamed. The order is bind, then startListening only if bind returned
 * an empty text, then stop. The handlers capture this object, so it must outlive the listening
 * threads; the destructor sees to that by stopping them first.
 */
#include "ServiceServer.h"

#include "RequestLog.h"
#include "ServiceState.h"

#include <httplib.h>

namespace {
// Stalled and throttled answers each hold a thread for a long time.
constexpr size_t kThreads = 64;
}

ServiceServer::ServiceServer(ServiceState &state, const std::string &bannerDir)
    : m_state(state)
    , m_files(state)
    , m_api(state)
    , m_banner(bannerDir)
{
}

ServiceServer::~ServiceServer()
{
    stop();
}

void ServiceServer::configure(httplib::Server &server)
{
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_read_timeout(30);
    server.set_write_timeout(30);
    server.set_keep_alive_timeout(10);
    server.set_keep_alive_max_count(1000);
    // Without it a small answer waits on Nagle against the client's delayed ACK (~40 ms each).
    server.set_tcp_nodelay(true);
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, const std::exception_ptr &) {
        res.status = 500;
        res.set_content("internal error\n", "text/plain");
    });
}

void ServiceServer::install(httplib::Server &server)
{
    configure(server);
    server.Get(R"(/qelmo/native/([^/]*))",
               [this](const httplib::Request &req, httplib::Response &res) { m_api.handle(req, res); });
    server.Get(R"(/files/(.*))",
               [this](const httplib::Request &req, httplib::Response &res) { m_files.handle(req, res); });
    const auto banner = [this](const httplib::Request &req, httplib::Response &res) { m_banner.handle(req, res); };
    server.Get(R"(/clients/(.*))", banner);
    server.Get(R"(/banner/(.*))", banner);
    // Streamed answers print their own line when done (their sent count is only known then).
    server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        // For a streamed file the file route's releaser prints the line, and a second one here
        // would double it.
        if (res.content_provider_)
            return;
        // A HEAD answer may hold a text in body that is not sent, so it counts as 0.
        RequestLog::printFor(req, res.status, req.method == "HEAD" ? 0 : res.body.size());
    });
}

std::string ServiceServer::bind(const std::string &certPath, const std::string &keyPath, int httpsPort, int httpPort)
{
    m_https = std::make_unique<LoopbackListener>(
        std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str()));
    if (!m_https->server().is_valid())
        return "cannot load TLS certificate " + certPath + " / key " + keyPath;
    install(m_https->server());
    if (!m_https->bind(httpsPort))
        return "cannot listen on 127.0.0.1:" + std::to_string(httpsPort);
    // Read back from the listener, since port 0 asked for any free one.
    m_httpsPort = m_https->port();
    if (httpPort >= 0) {
        m_http = std::make_unique<LoopbackListener>(std::make_unique<httplib::Server>());
        install(m_http->server());
        if (!m_http->bind(httpPort))
            return "cannot listen (http) on 127.0.0.1:" + std::to_string(httpPort);
        m_httpPort = m_http->port();
    }
    return {};
}

void ServiceServer::startListening()
{
    m_https->startListening();
    if (m_http)
        m_http->startListening();
}

void ServiceServer::stop()
{
    // Waiting answers must be woken first: the listeners' stop joins threads that wait for them. A
    // second call, as from the destructor, finds nothing left to join.
    m_state.stop();
    if (m_https)
        m_https->stop();
    if (m_http)
        m_http->stop();
}
