/*
 * Serves small generated HTML pages from a loopback server and keeps a list of what was asked for.
 * Both constructors wrap a plain or a TLS server in the listener and register the routes, and only
 * then does start() open it to requests. The test's thread and the handlers share the request list
 * under a mutex and the stop flag as an atomic. Ending the object first releases a waiting answer
 * and then stops the listener.
 */
#include "BannerTestServer.h"

#include "LoopbackListener.h"

#include <QFile>
#include <httplib.h>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The zero margin and full height let the colour fill the whole view, so one pixel tells which
// page is shown. The arguments go in without HTML escaping, so the body has to be finished markup.
std::string page(const QString &title, const QString &colour, const QString &body)
{
    return QString(u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"_s + title
                   + u"</title><style>html,body{margin:0;height:100%;background:"_s + colour
                   + u"}a{display:block}</style></head><body>"_s + body + u"</body></html>"_s)
        .toStdString();
}

QString links(int port)
{
    const QString origin = u"127.0.0.1:"_s + QString::number(port);
    return u"<a id=\"plain\" href=\"/second\">second</a>"
           "<a id=\"jscall\" href=\"jscall://"_s
        + origin
        + u"/target?x=1#frag\">jscall</a>"
          "<a id=\"goevent\" href=\"toapp://goEvent:http://"_s
        + origin
        + u"/outside?y=2#z\">go</a>"
          "<a id=\"close\" href=\"toapp://close\">close</a>"
          "<a id=\"loop\" href=\"jscall:"_s
        + origin
        + u"/loop\">loop</a>"
          "<a id=\"mail\" href=\"mailto:someone@example.test\">mail</a>"
          "<a id=\"app\" href=\"steam://run/1\">app</a>"
          "<a id=\"file\" href=\"file:///etc/hostname\">file</a>"
          "<a id=\"openpopup\" onclick=\"window.open('/popup')\">popup</a>"
          "<a id=\"popupjscall\" onclick=\"window.open('jscall://"_s
        + origin
        + u"/target?from=popup')\">popup jscall</a>"
          "<a id=\"popupgo\" target=\"_blank\" href=\"toapp://goEvent:http://"_s
        + origin + u"/outside?p=1\">popup go</a>"_s;
}

}

BannerTestServer::BannerTestServer()
    : m_listener(std::make_unique<LoopbackListener>(std::make_unique<httplib::Server>()))
{
    route();
}

// The encoded file names are temporaries that live until the server's constructor has returned, so
// the raw pointers stay valid while it reads the files.
BannerTestServer::BannerTestServer(const QString &certificatePem, const QString &keyPem)
    : m_listener(std::make_unique<LoopbackListener>(std::make_unique<httplib::SSLServer>(
        QFile::encodeName(certificatePem).constData(), QFile::encodeName(keyPem).constData())))
    , m_tls(true)
{
    route();
}

BannerTestServer::~BannerTestServer()
{
    m_stopStalling = true; // a stalled answer would hold up the listener's end
    m_listener->stop();
}

bool BannerTestServer::start()
{
    return m_listener->start();
}

int BannerTestServer::port() const
{
    return m_listener->port();
}

QUrl BannerTestServer::url(const QString &pathAndQuery) const
{
    return QUrl((m_tls ? u"https://127.0.0.1:"_s : u"http://127.0.0.1:"_s) + QString::number(port()) + pathAndQuery);
}

QStringList BannerTestServer::requests() const
{
    // The copy is made under the lock, so a caller can walk through it while handlers append to
    // the original.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int BannerTestServer::count(const QString &target) const
{
    // The whole target has to match, query included: "/target" does not count a request for
    // "/target?x=1".
    return int(requests().count(target));
}

void BannerTestServer::route()
{
    httplib::Server &server = m_listener->server();
    // Runs before the routes are looked up, so paths without a route, such as the icon's, are
    // recorded too. Returning Unhandled passes the request on to its route.
    server.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(QString::fromStdString(request.target));
        }
        // Without this the browser could answer a second load from its cache, and the request
        // would be absent from the list.
        response.set_header("Cache-Control", "no-store");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The port is read inside the handler, at request time, because the routes are registered in
    // the constructor, before start().
    const auto linkPage = [this](const QString &title) {
        return [this, title](const httplib::Request &, httplib::Response &response) {
            response.set_content(page(title, u"#00ff00"_s, links(port())), "text/html; charset=utf-8");
        };
    };
    server.Get("/banner", linkPage(u"banner"_s));
    server.Get("/second", linkPage(u"second"_s));
    server.Get("/target", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(page(u"target"_s, u"#00ff00"_s, u"target"_s), "text/html; charset=utf-8");
    });
    server.Get("/popup", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(page(u"popup"_s, u"#ff0000"_s, u"popup"_s), "text/html; charset=utf-8");
    });
    // Sleeping in steps of 20 ms lets the handler notice the flag soon after it is set. The flag
    // is not reset, so later requests for this page are answered at once.
    server.Get("/stall", [this](const httplib::Request &, httplib::Response &response) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!m_stopStalling && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        response.set_content(page(u"late"_s, u"#00ff00"_s, u"late"_s), "text/html; charset=utf-8");
    });
}
