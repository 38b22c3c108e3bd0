#pragma once
#include "shell/TerminationSignals.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class PowerEvents;
class QueueDriver;

// What the session's end and the machine's sleep do to the queue. A terminating signal or a
// shutdown runs the quit path without asking (pause, keep the resume data, write the settings,
// exit 0), a shutdown within logind's delay; a sleep pauses and keeps the resume data, and the
// wake starts the queue again from the bytes on disk. Each is told in one line. GUI thread;
// `window`, `driver` and `power` outlive it.
class SessionEnd : public QObject
{
    Q_OBJECT
public:
    SessionEnd(QWidget &window, QueueDriver &driver, PowerEvents &power, QObject *parent = nullptr);

    // How long a shutdown's quit may wait for resume data, given logind's delay.
    static int shutdownQuitLimitMs(int delayLimitMs);

private:
    void quit(int limitMs);
    void sleep();
    void wake();

    QPointer<QWidget> m_window;
    QueueDriver &m_driver;
    PowerEvents &m_power;
    TerminationSignals m_signals;
    bool m_transferActive = false; // as the driver last said
    bool m_resumeOnWake = false;
};
