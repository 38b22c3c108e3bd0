/*
 * Converts JSON numbers and texts to the numeric types, giving no value instead of a rounded
 * integer, a wrapped one or a partly read text. Integer texts go through PlainInteger and integer
 * JSON numbers through wholeNumber, with toUInt16 narrowing either result; floating texts share
 * parseFloating.
 */
#include "NumericConvertible.h"

#include "text/PlainInteger.h"

#include <QByteArray>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {
// std::from_chars takes no leading "+"; accept exactly one in front of a digit or a point.
bool stripPlus(QByteArray &bytes)
{
    if (!bytes.startsWith('+'))
        return true;
    bytes.remove(0, 1);
    // Looking at the next character refuses "+-5", which from_chars would otherwise read as -5
    // once the plus is gone. A lone "+" is refused too.
    return !bytes.isEmpty() && (std::isdigit(static_cast<unsigned char>(bytes.at(0))) || bytes.at(0) == '.');
}

template <typename F> std::optional<F> parseFloating(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (!stripPlus(bytes) || bytes.isEmpty())
        return std::nullopt;
    F value = 0;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // Parses directly into F, so a text too large for float is reported as out of range here. The
    // ptr check below demands that the whole text was used: "1e3" is accepted, "1.5kg" and "12 "
    // are not.
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // "inf" and "nan" parse too, but are no sizes or rates: refuse them.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    // Qt can hold a JSON integer as 64 bits; taking it from the variant keeps values above 2^53
    // exact, where 9007199254740993 as a double would become 9007199254740992.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double d = value.toDouble();
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(d);
}

std::optional<quint16> toUInt16(std::optional<qint64> value)
{
    // The range is tested before the cast, which would otherwise wrap 65536 to 0.
    if (!value || *value < 0 || *value > std::numeric_limits<quint16>::max())
        return std::nullopt;
    return quint16(*value);
}
}

std::optional<qint64> NumericConvertible<qint64>::fromText(const QString &text)
{
    return PlainInteger::parse(text);
}
std::optional<qint64> NumericConvertible<qint64>::fromJsonNumber(const QJsonValue &value)
{
    return wholeNumber(value);
}

std::optional<quint16> NumericConvertible<quint16>::fromText(const QString &text)
{
    return toUInt16(PlainInteger::parse(text));
}
std::optional<quint16> NumericConvertible<quint16>::fromJsonNumber(const QJsonValue &value)
{
    return toUInt16(wholeNumber(value));
}

std::optional<float> NumericConvertible<float>::fromText(const QString &text)
{
    return parseFloating<float>(text);
}
std::optional<float> NumericConvertible<float>::fromJsonNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Converting a double beyond float's range is undefined behaviour, so 1e39 is refused first.
    // Lost precision is accepted: 0.1 becomes the nearest float.
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(d);
}

std::optional<double> NumericConvertible<double>::fromText(const QString &text)
{
    return parseFloating<double>(text);
}
std::optional<double> NumericConvertible<double>::fromJsonNumber(const QJsonValue &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}
