#pragma once
#include "posix/FileDescriptor.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QLocalSocket>

#include <optional>

class QLocalServer;

// One running client per user, whatever the environment of each launch. An advisory lock
// (flock) on a file in the user's state folder decides which process runs the client; it
// listens on a local socket in the same private folder, and a later launch hands its URLs to
// it and exits. The lock goes with the process that held it, so a crashed instance is taken
// over at once. GUI thread.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process runs the client
        Forwarded, // the running instance has the URLs: exit now
        Failed,    // the state folder is a link or another user's, or the running instance did not
                   // take the URLs; a message said why
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Blocks until the URLs are handed over, for at most handoffTimeoutMs per step. Call once,
    // before any window exists. A later launch hands over its window-activation token too
    // (dropped when not usable).
    Role start(const QList<QByteArray> &urls, const QByteArray &activationToken = {});
    // The shortcut of a later launch, usable before any application object exists: when a
    // running instance holds the lock, hands the URLs to it as start() does and says Forwarded
    // or Failed. Nothing when the lock is free, comes free meanwhile or cannot be told; no lock
    // is held then, and start() decides.
    std::optional<Role> handOverToHolder(const QList<QByteArray> &urls, const QByteArray &activationToken = {});
    // handOverToHolder as a launch's exit code: 0 handed over, 1 refused; nothing when this
    // launch must start in full.
    static std::optional<int> handOverExitCode(const QList<QByteArray> &urls, const QByteArray &activationToken);
    // The token the desktop gave this launch for bringing a window forward: Wayland's, else the
    // X11 startup id. Read before the application exists: Qt's X11 plugin takes the id out of
    // the environment as it starts.
    static QByteArray launchActivationToken();

    // $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
    static QString stateFolder();
    // The private (0700) folder in it that holds the lock and, normally, the socket.
    static QString instanceFolder();
    static QString lockPath();
    // Where the running instance listens: in instanceFolder() when that path fits a socket
    // address, else in a private folder under the temporary folder that the running instance
    // records in instanceFolder(). Empty when no usable path is known.
    static QString socketPath();

    // A socket address holds 107 bytes and the terminating zero.
    static constexpr int maxSocketPathBytes = 107;
    // Limits on what one connection may cost the running instance.
    static constexpr int connectionTimeoutMs = 5000;
    // How long a later launch waits for the running instance's socket, and for it to take the URLs.
    static constexpr int handoffTimeoutMs = 30000;
    static constexpr int maxConnections = 64;

signals:
    // A later launch handed over these URLs (possibly none: it was just started again).
    void urlsReceived(const QList<QByteArray> &urls);
    // A later launch without URLs: bring the window forward, with the launch's activation
    // token when it sent one.
    void activationRequested(const QByteArray &activationToken);

private:
    enum class Handoff {
        NoListener,
        Delivered,
        NotTaken
    };
    enum class Lock {
        Taken,
        Held,
        Unsupported
    };
    Lock tryLock();
    // Nothing when the holder ended meanwhile: the lock is ours then.
    std::optional<Role> waitForHolder(const QList<QByteArray> &urls);
    Role becomePrimary();
    // Primary without the lock and its socket, `reason` said on one line.
    Role startUnlocked(const QString &reason);
    Handoff forward(const QString &path, const QList<QByteArray> &urls);
    bool listen(const QString &path);
    void acceptConnections();
    void serve(QLocalSocket *socket);

    FileDescriptor m_lockFd; // kept open (and locked) for the life of the process
    QLocalServer *m_server = nullptr;
    QList<QPointer<QLocalSocket>> m_connections; // being read, oldest first
    QByteArray m_activationToken;                // handed over with the URLs
};
