#pragma once
#include <QDateTime>
#include <QString>

#include <optional>

// The Retry-After header of an HTTP answer: a number of seconds, or an HTTP date. Text from a
// server: anything else is no value.
class RetryAfter
{
public:
    // The wait in milliseconds from `now`; a date in the past is 0.
    static std::optional<qint64> millisecondsFrom(const QString &text, const QDateTime &now);
};
