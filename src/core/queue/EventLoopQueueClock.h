#pragma once
#include "QueueClock.h"

// The queue driver's time on the GUI thread's event loop.
class EventLoopQueueClock : public QueueClock
{
public:
    // A local event loop without user input: the window does not respond meanwhile, but the
    // manager's reports (queued to this thread) are handled.
    void waitWhileStopping(int minimumMs, int limitMs, const std::function<bool()> &done) override;
};
