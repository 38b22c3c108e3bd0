#pragma once
#include "posix/FileDescriptor.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// A child process with pipes on its standard input and output, started with posix_spawn.
// QProcess on Linux starts children with clone(CLONE_VM | CLONE_VFORK), and ThreadSanitizer's
// handling of that child corrupts the parent's own race-detection state (false reports, or
// "starting new threads after multi-threaded fork"); posix_spawn keeps sanitizer builds sound.
// The method names follow QProcess, so a helper can switch between the two. Blocking calls
// only; use it from one thread. Standard error goes to the test's own.
class SpawnedProcess
{
public:
    SpawnedProcess() = default;
    ~SpawnedProcess(); // kills the child by its id (SIGKILL) and reaps it
    SpawnedProcess(const SpawnedProcess &) = delete;
    SpawnedProcess &operator=(const SpawnedProcess &) = delete;

    void start(const QString &program, const QStringList &arguments);
    bool waitForStarted(int = 0) const { return m_pid > 0; }
    QProcess::ProcessState state() const;
    qint64 processId() const { return m_pid; }
    QString errorString() const { return m_error; }

    qint64 write(const QByteArray &bytes);
    bool waitForBytesWritten(int = 0) const { return true; } // write() blocks until written
    void closeWriteChannel();

    // True when output arrived (or is buffered) within the time.
    bool waitForReadyRead(int timeoutMs);
    QByteArray readAllStandardOutput();

    void kill();      // SIGKILL
    void terminate(); // SIGTERM
    bool waitForFinished(int timeoutMs = 30000);
    int exitCode() const { return m_exitCode; }
    QProcess::ExitStatus exitStatus() const { return m_crashed ? QProcess::CrashExit : QProcess::NormalExit; }

    // For drop-in use in place of QProcess; output channels are fixed here.
    void setProcessChannelMode(QProcess::ProcessChannelMode) {}

private:
    void reap(bool block);
    void drain();

    pid_t m_pid = -1;
    bool m_finished = false;
    int m_exitCode = -1;
    bool m_crashed = false;
    FileDescriptor m_stdin;
    FileDescriptor m_stdout;
    QByteArray m_buffer;
    QString m_error;
};
