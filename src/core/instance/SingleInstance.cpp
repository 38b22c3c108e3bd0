#include "SingleInstance.h"

#include "platform/StateFolder.h"
#include "platform/WholeFileWriter.h"
#include "posix/FileDescriptor.h"
#include "shell/InstanceMessage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr char acknowledgement = 'K';
const QString socketName = u"instance.socket"_s;
// Names the private folder that holds the socket when the state folder's path is too long.
const QString socketFolderRecord = u"socket-folder"_s;

// Only a process of the same user may hand us URLs, or take ours.
bool peerIsSameUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    const int fd = int(socket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}

void warn(const QString &text)
{
    std::fprintf(stderr, "torvane-downloader: %s\n", text.toLocal8Bit().constData());
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool fitsSocketAddress(const QString &path)
{
    return QFile::encodeName(path).size() < SingleInstance::maxSocketPathBytes;
}

// The folder the running instance recorded for its socket, when it is still a private one.
QString recordedSocketFolder()
{
    QFile record(QDir(SingleInstance::instanceFolder()).filePath(socketFolderRecord));
    if (!record.open(QIODevice::ReadOnly))
        return {};
    QString folder = QFile::decodeName(record.read(4096).trimmed());
    if (!QDir::isAbsolutePath(folder) || !StateFolder::isPrivateFolder(folder, false)
        || !fitsSocketAddress(QDir(folder).filePath(socketName)))
        return {};
    return folder;
}

// A new private folder with a random name for the socket, under the temporary folder (or /tmp
// when even that path is too long), recorded for later launches. Never the socket directly in
// a shared folder: anyone could put a file there first.
QString makeSocketFolder()
{
    QString base = QDir::tempPath();
    const QString shape = u"/torvane-XXXXXX/"_s + socketName;
    if (!fitsSocketAddress(base + shape))
        base = u"/tmp"_s;
    QByteArray pattern = QFile::encodeName(base + u"/torvane-XXXXXX"_s);
    if (!::mkdtemp(pattern.data())) // 0700, a name nobody could take first
        return {};
    QString folder = QFile::decodeName(pattern);
    if (!WholeFileWriter::write(QDir(SingleInstance::instanceFolder()).filePath(socketFolderRecord), pattern + '\n')) {
        ::rmdir(pattern.constData());
        return {};
    }
    return folder;
}

// The process id the lock's holder wrote into the lock file, for messages.
QString holderOf(int fd)
{
    char text[32] = {};
    const ssize_t size = ::pread(fd, text, sizeof(text) - 1, 0);
    const QByteArray pid = QByteArray(text, size > 0 ? int(size) : 0).trimmed();
    return pid.isEmpty() ? u"?"_s : QString::fromLatin1(pid);
}
}

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    delete m_server;
}

QString SingleInstance::stateFolder()
{
    return StateFolder::path();
}

QString SingleInstance::instanceFolder()
{
    return StateFolder::applicationFolder();
}

QString SingleInstance::lockPath()
{
    return QDir(instanceFolder()).filePath(u"instance.lock"_s);
}

QString SingleInstance::socketPath()
{
    QString direct = QDir(instanceFolder()).filePath(socketName);
    if (fitsSocketAddress(direct))
        return direct;
    const QString folder = recordedSocketFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(socketName);
}

SingleInstance::Role SingleInstance::start(const QList<QByteArray> &urls, const QByteArray &activationToken)
{
    if (InstanceMessage::isUsableToken(activationToken))
        m_activationToken = activationToken;
    QString error;
    bool refused = false;
    if (!StateFolder::makePrivateFolder(instanceFolder(), &error, &refused)) {
        if (refused) {
            warn(u"cannot use the folder %1 (%2), so it cannot be told whether the client "
                 "runs already; not starting"_s.arg(instanceFolder(), error));
            return Role::Failed;
        }
        return startUnlocked(u"the folder %1 cannot be made (%2)"_s.arg(instanceFolder(), error));
    }
    m_lockFd.reset(::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_lockFd.isOpen()) {
        // A link planted at the lock's name is refused; a read-only or full home is not.
        if (errno == ELOOP) {
            warn(u"cannot open %1 (%2); not starting"_s.arg(lockPath(), errorText(errno)));
            return Role::Failed;
        }
        return startUnlocked(u"%1 cannot be opened (%2)"_s.arg(lockPath(), errorText(errno)));
    }
    switch (tryLock()) {
    case Lock::Taken:
        return becomePrimary();
    case Lock::Held:
        if (const std::optional<Role> role = waitForHolder(urls))
            return *role;
        return becomePrimary();
    case Lock::Unsupported:
        break;
    }
    // Without locks only the socket tells: two launches at the same moment may both run.
    warn(u"%1 cannot be locked (%2); a running instance is found by its socket only"_s.arg(lockPath(),
                                                                                           errorText(errno)));
    const QString path = socketPath();
    switch (path.isEmpty() ? Handoff::NoListener : forward(path, urls)) {
    case Handoff::Delivered:
        return Role::Forwarded;
    case Handoff::NotTaken:
        warn(u"the running instance did not take the address"_s);
        return Role::Failed;
    case Handoff::NoListener:
        break;
    }
    return becomePrimary();
}

std::optional<int> SingleInstance::handOverExitCode(const QList<QByteArray> &urls, const QByteArray &activationToken)
{
    SingleInstance instance;
    const std::optional<Role> role = instance.handOverToHolder(urls, activationToken);
    if (!role)
        return std::nullopt;
    return *role == Role::Forwarded ? 0 : 1;
}

QByteArray SingleInstance::launchActivationToken()
{
    const QByteArray wayland = qgetenv("XDG_ACTIVATION_TOKEN");
    return wayland.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : wayland;
}

std::optional<SingleInstance::Role> SingleInstance::handOverToHolder(const QList<QByteArray> &urls,
                                                                     const QByteArray &activationToken)
{
    if (InstanceMessage::isUsableToken(activationToken))
        m_activationToken = activationToken;
    // Nothing is made here: a folder or lock file that is not there yet means nobody runs.
    if (!StateFolder::isPrivateFolder(instanceFolder(), false))
        return std::nullopt;
    m_lockFd.reset(::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    std::optional<Role> role;
    if (m_lockFd.isOpen() && tryLock() == Lock::Held)
        role = waitForHolder(urls);
    if (!role && m_lockFd.isOpen()) {
        // Free, or taken from a holder that ended: the full start takes it again.
        m_lockFd.reset();
    }
    return role;
}

SingleInstance::Lock SingleInstance::tryLock()
{
    for (;;) {
        if (::flock(m_lockFd.get(), LOCK_EX | LOCK_NB) == 0)
            return Lock::Taken;
        if (errno == EWOULDBLOCK)
            return Lock::Held;
        if (errno != EINTR)
            return Lock::Unsupported; // ENOLCK, EOPNOTSUPP on some network filesystems
    }
}

std::optional<SingleInstance::Role> SingleInstance::waitForHolder(const QList<QByteArray> &urls)
{
    // The holder may still be starting up: its socket comes a moment after its lock.
    const QDeadlineTimer deadline(handoffTimeoutMs);
    for (;;) {
        const QString path = socketPath();
        switch (path.isEmpty() ? Handoff::NoListener : forward(path, urls)) {
        case Handoff::Delivered:
            return Role::Forwarded;
        case Handoff::NotTaken:
            warn(u"the running instance (process %1) did not take the address"_s.arg(holderOf(m_lockFd.get())));
            return Role::Failed;
        case Handoff::NoListener:
            break;
        }
        // A holder that ended meanwhile leaves the lock to us.
        if (tryLock() == Lock::Taken)
            return std::nullopt;
        if (deadline.hasExpired()) {
            warn(u"another instance (process %1) holds %2 but has not opened its socket in %3 s; "
                 "end it or try again later"_s.arg(holderOf(m_lockFd.get()), lockPath(),
                                                   QString::number(handoffTimeoutMs / 1000)));
            return Role::Failed;
        }
        QThread::msleep(100);
    }
}

SingleInstance::Role SingleInstance::startUnlocked(const QString &reason)
{
    // A launch never fails for want of a usable state folder; without the lock nothing tells a
    // second launch that this one runs, and with no folder there is no socket either.
    warn(reason + u"; starting without the instance lock: later launches may run beside this one"_s);
    return Role::Primary;
}

SingleInstance::Role SingleInstance::becomePrimary()
{
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(m_lockFd.get(), 0) != 0 || ::pwrite(m_lockFd.get(), pid.constData(), size_t(pid.size()), 0) < 0)
        warn(u"cannot write to %1 (%2)"_s.arg(lockPath(), errorText(errno)));

    QString path = socketPath();
    if (path.isEmpty()) {
        const QString folder = makeSocketFolder();
        if (!folder.isEmpty())
            path = QDir(folder).filePath(socketName);
    }
    if (path.isEmpty() || !listen(path))
        warn(u"cannot listen on a socket beside %1: later launches will not reach this one"_s.arg(lockPath()));
    return Role::Primary;
}

SingleInstance::Handoff SingleInstance::forward(const QString &path, const QList<QByteArray> &urls)
{
    QLocalSocket socket;
    for (int attempt = 0;; ++attempt) {
        socket.connectToServer(path);
        if (socket.waitForConnected(1000))
            break;
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:    // no file
        case QLocalSocket::ConnectionRefusedError: // a file nobody listens on: stale
        case QLocalSocket::SocketAccessError:      // someone else's file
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
        warn(u"%1 belongs to another user; not handing anything to it"_s.arg(path));
        return Handoff::NoListener;
    }
    // The running instance uses the first URL only; one too large to send is dropped.
    QByteArray message = InstanceMessage::encode(urls, m_activationToken);
    if (message.isEmpty() && !urls.isEmpty())
        message = InstanceMessage::encode({urls.constFirst()}, m_activationToken);
    if (message.isEmpty())
        message = InstanceMessage::encode({}, m_activationToken);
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

bool SingleInstance::listen(const QString &path)
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(maxConnections);
    // We hold the lock, so a file still there was left by an instance that is gone.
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
            if (reader->urls().isEmpty())
                emit activationRequested(reader->activationToken());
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
