/*
 * Supplies the default clock, one stateless instance shared by all callers and created on first
 * use.
 */
#include "ZubClock.h"

namespace {
class SteadyClock final : public ZubClock
{
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};
}

std::shared_ptr<ZubClock> ZubClock::steady()
{
    static const std::shared_ptr<ZubClock> clock = std::make_shared<SteadyClock>();
    return clock;
}
