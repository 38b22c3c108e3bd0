#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The real torvane-downloader as a child process of a test, headless: offscreen, alerts as
// lines on standard output. Its output is collected line by line; it is killed by its id when
// the object goes.
class ClientProcess
{
public:
    ClientProcess();
    ~ClientProcess();
    ClientProcess(const ClientProcess &) = delete;
    ClientProcess &operator=(const ClientProcess &) = delete;

    static QString executable();
    static QProcessEnvironment environment();

    // Starts the first instance and waits until its window has loaded.
    bool start(int timeoutMs = 30000);
    // Ends it at once (no pause, no resume data written on the way out).
    void kill();
    bool isRunning() const;
    // Sends the signal to the client (SIGTERM: a logout would).
    bool sendSignal(int signalNumber);
    // Waits until the client has ended; false if it still runs then.
    bool waitForExit(int timeoutMs);
    // How it ended: by itself with this code, or (crashed) by a signal.
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return m_process.exitCode(); }
    // How it ended and its last lines of output, for a failure's message.
    QString endReport() const;

    // Lines written so far (reading pumps the pipe).
    QStringList lines() const;
    bool waitForLine(const QString &substring, int timeoutMs = 30000);
    // Lines containing `substring`.
    int countLines(const QString &substring) const;

    // A second launch with the URL, as the browser would start it: it hands the URL to the
    // running instance and must end by itself. Returns its exit code, -1 if it did not end.
    static int handOver(const QString &url, int timeoutMs = 20000);

private:
    void pump(int timeoutMs) const;

    mutable QProcess m_process;
    mutable QByteArray m_pending;
    mutable QStringList m_lines;
};
