/*
 * Spawns a child with posix_spawnp and talks to it through two pipes with plain system calls.
 * Output moves from the non-blocking read end into m_buffer through drain(), which the waiting and
 * reading methods share. An exit is noticed only when reap() calls waitpid, so the exit code and
 * crash flag keep their defaults until state(), waitForFinished() or the destructor asks.
 */
#include "SpawnedProcess.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

SpawnedProcess::~SpawnedProcess()
{
    if (m_pid > 0 && !m_finished) {
        ::kill(m_pid, SIGKILL);
        reap(true);
    }
}

void SpawnedProcess::start(const QString &program, const QStringList &arguments)
{
    int in[2], out[2];
    // Close-on-exec keeps our pipe ends out of the child, which would otherwise hold its own input
    // open and never see its end. The dup2 copies made below lose the flag and survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return void(m_error = QString::fromLocal8Bit(std::strerror(errno)));
    const FileDescriptor childIn(in[0]);
    FileDescriptor ourIn(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0)
        return void(m_error = QString::fromLocal8Bit(std::strerror(errno)));
    FileDescriptor ourOut(out[0]);
    const FileDescriptor childOut(out[1]);
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    // These pointers refer to bytes owned by storage, which must stay unchanged until the spawn
    // call is over.
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childIn.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOut.get(), STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (rc != 0)
        return void(m_error = QString::fromLocal8Bit(std::strerror(rc)));
    m_pid = pid;
    m_stdin = std::move(ourIn);
    m_stdout = std::move(ourOut);
    ::fcntl(m_stdout.get(), F_SETFL, ::fcntl(m_stdout.get(), F_GETFL) | O_NONBLOCK);
    // A child that stops reading must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

QProcess::ProcessState SpawnedProcess::state() const
{
    if (m_pid <= 0)
        return QProcess::NotRunning;
    // An exit becomes known only by asking the kernel, so this const method has to update the
    // members.
    const_cast<SpawnedProcess *>(this)->reap(false);
    return m_finished ? QProcess::NotRunning : QProcess::Running;
}

qint64 SpawnedProcess::write(const QByteArray &bytes)
{
    if (!m_stdin.isOpen())
        return -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_stdin.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A failure after a partial write reports the bytes already taken, not -1.
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}

void SpawnedProcess::closeWriteChannel()
{
    m_stdin.reset();
}

void SpawnedProcess::drain()
{
    if (!m_stdout.isOpen())
        return;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_stdout.get(), buffer, sizeof buffer);
        if (n > 0) {
            m_buffer.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) { // end of output
            // Closing at the end of output lets later waits return at once instead of polling a
            // finished pipe.
            m_stdout.reset();
        }
        return;
    }
}

bool SpawnedProcess::waitForReadyRead(int timeoutMs)
{
    drain();
    if (!m_buffer.isEmpty())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    while (m_stdout.isOpen()) {
        pollfd p{m_stdout.get(), POLLIN, 0};
        // An interrupted poll starts again with the time that is left, not the full timeout.
        const int rc = ::poll(&p, 1, int(deadline.remainingTime()));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return false;
        drain();
        if (!m_buffer.isEmpty())
            return true;
    }
    return false;
}

QByteArray SpawnedProcess::readAllStandardOutput()
{
    drain();
    QByteArray out;
    out.swap(m_buffer);
    return out;
}

void SpawnedProcess::kill()
{
    // Once the child is reaped its id may belong to another process, so no signal is sent after
    // that.
    if (m_pid > 0 && !m_finished)
        ::kill(m_pid, SIGKILL);
}

void SpawnedProcess::terminate()
{
    if (m_pid > 0 && !m_finished)
        ::kill(m_pid, SIGTERM);
}

bool SpawnedProcess::waitForFinished(int timeoutMs)
{
    if (m_pid <= 0)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!m_finished) {
        reap(false);
        if (m_finished)
            break;
        if (deadline.hasExpired())
            return false;
        drain(); // keep the pipe from filling up while waiting
        ::usleep(5000);
    }
    return true;
}

void SpawnedProcess::reap(bool block)
{
    if (m_pid <= 0 || m_finished)
        return;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    // With WNOHANG, 0 means the child still runs and -1 is an error; neither marks it finished.
    if (r != m_pid)
        return;
    m_finished = true;
    if (WIFEXITED(status)) {
        m_exitCode = WEXITSTATUS(status);
    } else {
        // A child ended by a signal has no exit code, so -1 stands in its place.
        m_crashed = true;
        m_exitCode = -1;
    }
}
