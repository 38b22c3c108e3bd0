/*
 * Turns byte counts and times into a rate, a whole number for the delegate and a log line. All
 * functions are stateless and accept odd doubles, so a NaN or infinite rate gives a defined
 * result.
 */
#include "TransferRate.h"

#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

double TransferRate::rate(qint64 newBytes, double elapsedSeconds)
{
    // Written as a negation because a comparison with NaN is false: NaN, zero and negative times
    // all return here.
    if (!(elapsedSeconds > 0.0) || !std::isfinite(elapsedSeconds))
        return 0.0;
    return double(newBytes) / elapsedSeconds;
}

qint64 TransferRate::reported(double rate)
{
    if (std::isnan(rate))
        return 0;
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (rate >= limit)
        return std::numeric_limits<qint64>::max();
    // Strict, because -2^63 itself fits in qint64.
    if (rate < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(rate);
}

QString TransferRate::shortestText(double value)
{
    if (std::isnan(value))
        return u"nan"_s;
    if (std::isinf(value))
        return value > 0 ? u"inf"_s : u"-inf"_s;
    const double magnitude = std::fabs(value);
    // Zero is named apart since it lies below 1e-4 but is still written in fixed form, as "0.0".
    const bool fixed = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      fixed ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 524288 comes out of to_chars as "524288" and gets ".0"; 0.25 already has its point.
    if (fixed && !text.contains(u'.'))
        text += u".0"_s;
    return text;
}

QString TransferRate::progressLine(qint64 written, qint64 lastDownSize, double elapsedSeconds, double rate)
{
    return QString::number(written) + u", "_s + QString::number(lastDownSize) + u", "_s + shortestText(elapsedSeconds)
        + u", "_s + shortestText(rate);
}
