#pragma once
#include "posix/FileDescriptor.h"

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, a terminal closed) as a request to quit,
// heard in the event loop: the handler only writes the signal's number to a pipe (no Qt call,
// nothing that is not async-signal-safe), and the loop reads it. A second signal ends the
// process at once, as the signal's default would. One instance per process; GUI thread.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    // The signals' default actions come back.
    ~TerminationSignals() override;

    // The handlers are installed and the pipe is open.
    bool isListening() const { return m_notifier != nullptr; }

signals:
    // The first of the signals arrived; `signalNumber` tells which.
    void quitRequested(int signalNumber);

private:
    void readSignals();

    FileDescriptor m_readEnd;
    QSocketNotifier *m_notifier = nullptr;
};
