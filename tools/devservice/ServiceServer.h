#pragma once
#include "ApiRoute.h"
#include "BannerRoute.h"
#include "FileRoute.h"
#include "LoopbackListener.h"

#include <memory>
#include <string>

namespace httplib {
class Server;
}
class ServiceState;

// The HTTPS listener on 127.0.0.1 and the optional plain-HTTP one, with the same routes.
class ServiceServer
{
public:
    ServiceServer(ServiceState &state, const std::string &bannerDir);
    ~ServiceServer();

    // Binds the sockets (port 0: any free port; httpPort < 0: no HTTP listener). Returns an error or "".
    std::string bind(const std::string &certPath, const std::string &keyPath, int httpsPort, int httpPort);
    void startListening();
    void stop();

    // The listener settings, routes aside: threads enough for stalled answers, time-outs, no
    // Nagle delay, 500 for an exception. The engine's test server uses them too.
    static void configure(httplib::Server &server);

    int httpsPort() const { return m_httpsPort; }
    int httpPort() const { return m_httpPort; }

private:
    void install(httplib::Server &server);

    ServiceState &m_state;
    FileRoute m_files;
    ApiRoute m_api;
    BannerRoute m_banner;
    std::unique_ptr<LoopbackListener> m_https;
    std::unique_ptr<LoopbackListener> m_http;
    int m_httpsPort = -1;
    int m_httpPort = -1;
};
