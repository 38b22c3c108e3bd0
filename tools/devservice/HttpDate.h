#pragma once
#include <ctime>
#include <optional>
#include <string>

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") without the C locale machinery, so that the
// process locale can never change the day and month names.
class HttpDate
{
public:
    static std::string format(std::time_t t);
    static std::optional<std::time_t> parse(const std::string &text);
};
