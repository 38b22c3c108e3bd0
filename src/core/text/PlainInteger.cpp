/*
 * Parses a signed 64-bit integer digit by digit, checking for overflow before each step.
 */
#include "PlainInteger.h"

#include <limits>

std::optional<qint64> PlainInteger::parse(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text, or a sign alone.
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, so that the most negative value fits too.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = int(c - u'0');
        // At -922337203685477580, a digit 8 gives a bound equal to value and reaches lowest
        // exactly; a digit 9 gives a bound ending in 579 and is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus sign ends here, as lowest has no positive
        // counterpart.
        if (value == lowest)
            return std::nullopt;
        return -value;
    }
    return value;
}
