#pragma once
#include <QString>

#include <optional>

// A whole text read as a base-10 signed 64-bit integer: an optional sign, then ASCII digits
// only. No blanks, no units, no other digits; a value out of range is no number.
class PlainInteger
{
public:
    static std::optional<qint64> parse(const QString &text);
};
