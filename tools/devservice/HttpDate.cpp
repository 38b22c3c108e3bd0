/*
 * Turns a time into the 29-character HTTP date in UTC and back, with its own English name tables,
 * so that parse reads what format writes to the same second.
 */
#include "HttpDate.h"

#include <array>
#include <cstdio>

namespace {
constexpr std::array<const char *, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

std::string HttpDate::format(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[static_cast<size_t>(tm.tm_wday)],
                  tm.tm_mday, kMonths[static_cast<size_t>(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

std::optional<std::time_t> HttpDate::parse(const std::string &text)
{
    // Only the fixed form is accepted; a validator in another form simply does not match.
    if (text.size() != 29 || text.compare(26, 3, "GMT") != 0)
        return std::nullopt;
    char month[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // The weekday is skipped unread by starting at offset 5, so a wrong one is not noticed. Month
    // names must match in case.
    if (std::sscanf(text.c_str() + 5, "%2d %3c %4d %2d:%2d:%2d", &day, month, &year, &hour, &minute, &second) != 6)
        return std::nullopt;
    int mon = -1;
    for (size_t i = 0; i < kMonths.size(); ++i) {
        // %3c writes no terminator, hence the explicit length of 3.
        if (std::string(month, 3) == kMonths[i])
            mon = static_cast<int>(i);
    }
    if (mon < 0)
        return std::nullopt;
    std::tm tm{};
    tm.tm_mday = day;
    tm.tm_mon = mon;
    tm.tm_year = year - 1900;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC; mktime would shift the result by the local time zone.
    return timegm(&tm);
}
