#pragma once
#include <QDateTime>

#include <functional>

// Time as the queue driver needs it. GUI thread only.
class QueueClock
{
public:
    virtual ~QueueClock() = default;
    // Blocks for at least `minimumMs`, then until `done` holds or `limitMs` have passed, while
    // the GUI thread's events (the manager's reports) are still handled.
    virtual void waitWhileStopping(int minimumMs, int limitMs, const std::function<bool()> &done) = 0;
    // Runs `fire` once, `milliseconds` from now, unless stopped first. Returns a handle > 0.
    virtual int startTimer(int milliseconds, std::function<void()> fire) = 0;
    virtual void stopTimer(int handle) = 0;
    virtual QDateTime now() const = 0;
    // A number in [0, 1), for spreading retries.
    virtual double uniform() = 0;
};
