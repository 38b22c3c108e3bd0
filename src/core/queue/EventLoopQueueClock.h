#pragma once
#include "QueueClock.h"

#include <QHash>
#include <QObject>

class QTimer;

// The queue driver's time on the GUI thread's event loop.
class EventLoopQueueClock : public QueueClock
{
public:
    ~EventLoopQueueClock() override;
    // A local event loop without user input: the window does not respond meanwhile, but the
    // manager's reports (queued to this thread) are handled.
    void waitWhileStopping(int minimumMs, int limitMs, const std::function<bool()> &done) override;
    int startTimer(int milliseconds, std::function<void()> fire) override;
    void stopTimer(int handle) override;
    QDateTime now() const override;
    double uniform() override;

private:
    QObject m_context;
    QHash<int, QTimer *> m_timers;
    int m_nextHandle = 1;
};
