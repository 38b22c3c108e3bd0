#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

class LoopbackListener;

// The banner's pages on 127.0.0.1, over http, or https with the given certificate and key.
// Every request target is recorded. Handlers run on the server's threads.
//   /banner, /second   link pages: ordinary, "jscall", "toapp" and refused links, and links that
//                      open pop-ups (ids in links())
//   /target, /popup    plain pages (title = the path's name; /popup is red, the others green)
//   /stall             answers only after stopStalling() or 15 s
class BannerTestServer
{
public:
    BannerTestServer();
    BannerTestServer(const QString &certificatePem, const QString &keyPem);
    ~BannerTestServer();

    bool start();
    int port() const;
    QUrl url(const QString &pathAndQuery) const;
    QStringList requests() const;
    int count(const QString &target) const;
    void stopStalling() { m_stopStalling = true; }

private:
    void route();

    std::unique_ptr<LoopbackListener> m_listener;
    bool m_tls = false;
    std::atomic<bool> m_stopStalling{false};
    mutable std::mutex m_mutex;
    QStringList m_requests;
};
