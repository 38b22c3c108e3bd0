/*
 * Runs the client executable as a child process and turns its output into lines that tests can
 * search and count. Lines are gathered only when pump() runs: it moves bytes from the pipe to
 * m_pending and whole lines on to m_lines, and the waiting and line-reading methods call it.
 * start() empties both, so the lines belong to the current run and stay readable after kill()
 * until the next start.
 */
#include "ClientProcess.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cstring>

#include <signal.h>

using namespace Qt::StringLiterals;

ClientProcess::ClientProcess()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ClientProcess::~ClientProcess()
{
    kill();
}

QString ClientProcess::executable()
{
    return QStringLiteral(TORVANE_CLIENT_PATH);
}

QProcessEnvironment ClientProcess::environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"TORVANE_ALERTS_TO_STDOUT"_s, u"1"_s);
    return env;
}

bool ClientProcess::start(int timeoutMs)
{
    m_pending.clear();
    m_lines.clear();
    m_process.setProcessEnvironment(environment());
    m_process.start(executable(), {});
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    return waitForLine(u"custom resumedata path: "_s, timeoutMs);
}

void ClientProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
    // Collects what the client wrote before it died, so lines() and endReport() still show it.
    pump(0);
}

bool ClientProcess::sendSignal(int signalNumber)
{
    const qint64 pid = m_process.processId();
    // processId() is 0 when no child runs, and ::kill() with 0 would signal the test's own process
    // group.
    return pid > 0 && ::kill(pid_t(pid), signalNumber) == 0;
}

bool ClientProcess::waitForExit(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        pump(int(qMin<qint64>(100, deadline.remainingTime())));
    m_process.waitForFinished(0);
    pump(0);
    return m_process.state() == QProcess::NotRunning;
}

QString ClientProcess::endReport() const
{
    QString how;
    if (isRunning())
        how = u"still running"_s;
    else if (exitedNormally())
        how = u"exit code %1"_s.arg(exitCode());
    else // a crash: QProcess gives the signal's number as the code
        how = u"ended by signal %1 (%2)"_s.arg(exitCode()).arg(QString::fromLocal8Bit(sigabbrev_np(exitCode())));
    constexpr qsizetype tailLines = 40;
    const QStringList all = lines();
    // With 100 lines the tail starts at 60; with 10 the difference is -30, which max() raises to
    // 0, so all ten are kept.
    return how + u"; its last lines:\n"_s + all.mid(std::max<qsizetype>(0, all.size() - tailLines)).join(u'\n');
}

bool ClientProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void ClientProcess::pump(int timeoutMs) const
{
    if (m_process.state() != QProcess::NotRunning && timeoutMs > 0)
        m_process.waitForReadyRead(timeoutMs);
    m_pending += m_process.readAll();
    // A read may end mid-line: from "ab\ncd", "ab" becomes a line and "cd" waits for its newline.
    // Decoding whole lines also keeps a UTF-8 character split between two reads intact.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        m_lines.append(QString::fromUtf8(m_pending.left(end)));
        m_pending.remove(0, end + 1);
    }
}

QStringList ClientProcess::lines() const
{
    pump(0);
    return m_lines;
}

int ClientProcess::countLines(const QString &substring) const
{
    int n = 0;
    for (const QString &line : lines())
        n += line.contains(substring) ? 1 : 0;
    return n;
}

bool ClientProcess::waitForLine(const QString &substring, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pump(0);
        for (const QString &line : std::as_const(m_lines))
            if (line.contains(substring))
                return true;
        // Tested after the search, so a timeout of 0 still looks through the output that has
        // already arrived.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        pump(int(qMin<qint64>(100, deadline.remainingTime())));
    }
}

int ClientProcess::handOver(const QString &url, int timeoutMs)
{
    QProcess second;
    second.setProcessEnvironment(environment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(executable(), {url});
    if (!second.waitForFinished(timeoutMs)) {
        second.kill();
        second.waitForFinished(5000);
        return -1;
    }
    // A crash also gives -1, since exitCode() would then hold no real exit code.
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}
