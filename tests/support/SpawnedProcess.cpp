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
    if (m_stdin >= 0)
        ::close(m_stdin);
    if (m_stdout >= 0)
        ::close(m_stdout);
}

void SpawnedProcess::start(const QString &program, const QStringList &arguments)
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return void(m_error = QString::fromLocal8Bit(std::strerror(errno)));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(rc));
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    m_pid = pid;
    m_stdin = in[1];
    m_stdout = out[0];
    ::fcntl(m_stdout, F_SETFL, ::fcntl(m_stdout, F_GETFL) | O_NONBLOCK);
    // A child that stops reading must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

QProcess::ProcessState SpawnedProcess::state() const
{
    if (m_pid <= 0)
        return QProcess::NotRunning;
    const_cast<SpawnedProcess *>(this)->reap(false);
    return m_finished ? QProcess::NotRunning : QProcess::Running;
}

qint64 SpawnedProcess::write(const QByteArray &bytes)
{
    if (m_stdin < 0)
        return -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_stdin, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}

void SpawnedProcess::closeWriteChannel()
{
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
}

void SpawnedProcess::drain()
{
    if (m_stdout < 0)
        return;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
        if (n > 0) {
            m_buffer.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) { // end of output
            ::close(m_stdout);
            m_stdout = -1;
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
    while (m_stdout >= 0) {
        pollfd p{m_stdout, POLLIN, 0};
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
    if (r != m_pid)
        return;
    m_finished = true;
    if (WIFEXITED(status)) {
        m_exitCode = WEXITSTATUS(status);
    } else {
        m_crashed = true;
        m_exitCode = -1;
    }
}
