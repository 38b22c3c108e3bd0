#include "SingleInstance.h"

#include "platform/BuildSettings.h"
#include "shell/InstanceMessage.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr char acknowledgement = 'K';

// Only a process of the same user may hand us URLs, or take ours: a socket in a shared
// folder could belong to someone else.
bool peerIsSameUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    const int fd = int(socket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}

QString safeName(const QString &text)
{
    QString name;
    for (const QChar c : text)
        name += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'.' || c == u'-' || c == u'_'
                    ? c : QChar(u'_');
    return name;
}

void warn(const QString &text)
{
    std::fprintf(stderr, "torvane-downloader: %s\n", text.toLocal8Bit().constData());
}
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath()
{
    const QString name = safeName(BuildSettings::bundleId()) + u'.'
                         + QString::number(getuid()) + QStringLiteral(".instance");
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir() || info.ownerId() != getuid())
        folder = QDir::tempPath();
    QString path = QDir(folder).filePath(name);
    // A socket address holds at most 107 bytes.
    if (path.toLocal8Bit().size() > 100)
        path = QStringLiteral("/tmp/") + name;
    return path;
}

SingleInstance::Role SingleInstance::start(const QList<QByteArray> &urls)
{
    const QString path = socketPath();
    // Two launches at the same moment must not both decide that nobody is listening. The lock
    // of a process that died is taken over.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(3000))
        warn(QStringLiteral("could not lock %1; going on without it").arg(lock.fileName()));

    switch (forward(urls)) {
    case Handoff::Delivered:
        return Role::Forwarded;
    case Handoff::NotTaken:
        warn(QStringLiteral("the running instance did not answer"));
        return Role::Failed;
    case Handoff::NoListener:
        break;
    }
    if (!listen())
        warn(QStringLiteral("cannot listen on %1: later launches will not find this one").arg(path));
    return Role::Primary;
}

SingleInstance::Handoff SingleInstance::forward(const QList<QByteArray> &urls)
{
    QLocalSocket socket;
    for (int attempt = 0;; ++attempt) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(1000))
            break;
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:     // no file
        case QLocalSocket::ConnectionRefusedError:  // a file nobody listens on: stale
        case QLocalSocket::SocketAccessError:       // someone else's file
            return Handoff::NoListener;
        default:
            // Busy (a full backlog) is not absent: taking the socket over now would make two
            // instances.
            if (attempt == 4)
                return Handoff::NotTaken;
            socket.abort();
            QThread::msleep(200);
        }
    }
    if (!peerIsSameUser(socket)) {
        warn(QStringLiteral("%1 belongs to another user; not handing anything to it").arg(socketPath()));
        return Handoff::NoListener;
    }
    // The running instance uses the first URL only; one too large to send is dropped.
    QByteArray message = InstanceMessage::encode(urls);
    if (message.isEmpty() && !urls.isEmpty())
        message = InstanceMessage::encode({urls.constFirst()});
    if (message.isEmpty())
        message = InstanceMessage::encode({});
    // The running instance answers from its event loop, which may still be starting up (its
    // launch steps and window come after it began to listen): wait for it generously.
    socket.write(message);
    if (!socket.waitForBytesWritten(handoffTimeoutMs))
        return Handoff::NotTaken;
    while (socket.bytesAvailable() == 0) {
        if (!socket.waitForReadyRead(handoffTimeoutMs))
            return Handoff::NotTaken;
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == acknowledgement ? Handoff::Delivered : Handoff::NotTaken;
}

bool SingleInstance::listen()
{
    const QString path = socketPath();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(maxConnections);
    // Nobody answered on the socket (we hold the lock), so a file still there is stale.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket *socket)
{
    // A flood of idle connections must not lock a real launch out: the oldest one goes.
    m_connections.removeAll(nullptr);
    while (m_connections.size() >= maxConnections) {
        const QPointer<QLocalSocket> oldest = m_connections.takeFirst();
        if (oldest)
            oldest->abort();
    }
    m_connections.append(socket);

    auto reader = std::make_shared<InstanceMessage::Reader>();
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    // A connection that neither finishes nor closes is cut after the time limit.
    connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto readAvailable = [this, socket, reader] {
        if (reader->status() != InstanceMessage::Status::Incomplete) {
            socket->readAll();
            return;
        }
        switch (reader->append(socket->readAll())) {
        case InstanceMessage::Status::Incomplete:
            return;
        case InstanceMessage::Status::Invalid:
            socket->abort();
            return;
        case InstanceMessage::Status::Complete:
            socket->putChar(acknowledgement);
            socket->disconnectFromServer();
            emit urlsReceived(reader->urls());
            return;
        }
    };
    connect(socket, &QLocalSocket::readyRead, this, readAvailable);
    timer->start(connectionTimeoutMs);
    if (socket->state() != QLocalSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() > 0)
        readAvailable();
}
