#pragma once
#include <functional>

// Time as the queue driver needs it. GUI thread only.
class QueueClock
{
public:
    virtual ~QueueClock() = default;
    // Blocks for at least `minimumMs`, then until `done` holds or `limitMs` have passed, while
    // the GUI thread's events (the manager's reports) are still handled.
    virtual void waitWhileStopping(int minimumMs, int limitMs, const std::function<bool()> &done) = 0;
};
