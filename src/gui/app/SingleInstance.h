#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QLocalSocket>

class QLocalServer;

// One running client per user. The first launch listens on a local socket named after the
// bundle identifier and the user id (in XDG_RUNTIME_DIR when there is one); a later launch
// hands its URLs to it and exits. A socket file left by a crashed instance is removed and
// taken over. GUI thread.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        Primary,    // this process runs the client (listening, or alone if it could not listen)
        Forwarded,  // the running instance has the URLs: exit now
        Failed,     // an instance answers the socket but did not take the URLs
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Blocks for at most a few seconds. Call once, before any window exists.
    Role start(const QList<QByteArray> &urls);

    // The socket's path for this user and bundle identifier.
    static QString socketPath();
    // Limits on what one connection may cost the running instance.
    static constexpr int connectionTimeoutMs = 5000;
    // How long a later launch waits for the running instance to take its URLs.
    static constexpr int handoffTimeoutMs = 30000;
    static constexpr int maxConnections = 64;

signals:
    // A later launch handed over these URLs (possibly none: it was just started again).
    void urlsReceived(const QList<QByteArray> &urls);

private:
    enum class Handoff { NoListener, Delivered, NotTaken };
    Handoff forward(const QList<QByteArray> &urls);
    bool listen();
    void acceptConnections();
    void serve(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
    QList<QPointer<QLocalSocket>> m_connections;  // being read, oldest first
};
