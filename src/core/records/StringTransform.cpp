/*
 * Reads JSON strings and numbers as text and writes text back as a JSON string, with a missing
 * text written as undefined.
 */
#include "StringTransform.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

std::optional<QString> StringTransform::fromJson(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        // Zero is a case of its own, so negative zero also gives "0".
        if (std::trunc(d) == d)
            return d == 0 ? u"0"_s : QString::number(d, 'f', 0);
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

QJsonValue StringTransform::toJson(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Undefined);
}
