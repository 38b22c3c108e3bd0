#pragma once
#include "download/ZubClock.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>

// A clock that moves only when the test says so; read from the transfer thread too.
class FakeClock final : public ZubClock
{
public:
    TimePoint now() const override { return TimePoint(std::chrono::nanoseconds(m_nanoseconds.load())); }
    void advance(std::chrono::nanoseconds by) { m_nanoseconds += by.count(); }
    void advanceMs(qint64 ms) { advance(std::chrono::milliseconds(ms)); }

private:
    // Far from zero, so that "now - 0.5 s" never lies before the epoch.
    std::atomic<qint64> m_nanoseconds{qint64(1000) * 1000 * 1000 * 1000};
};
