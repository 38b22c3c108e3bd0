#pragma once
#include <chrono>
#include <memory>

// The manager's source of time for the progress throttle and the rate, so tests can drive it.
// now() is called on the transfer thread and the GUI thread: implementations must be thread safe.
class ZubClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~ZubClock() = default;
    virtual TimePoint now() const = 0;

    // The monotonic system clock (never jumps with wall-clock changes).
    static std::shared_ptr<ZubClock> steady();
};
