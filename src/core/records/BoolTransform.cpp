#include "BoolTransform.h"

#include <QString>

#include <cmath>

std::optional<bool> BoolTransform::fromJson(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Only a whole number is a Boolean: 2 is true, 1.5 is nothing.
        if (!std::isfinite(d) || std::trunc(d) != d)
            return std::nullopt;
        return d != 0;
    }
    if (value.isString()) {
        // Blanks are not trimmed: " y" is no Boolean.
        const QString text = value.toString().toLower();
        if (text == u"true" || text == u"yes" || text == u"1" || text == u"y")
            return true;
        if (text == u"false" || text == u"no" || text == u"0" || text == u"n")
            return false;
    }
    return std::nullopt;
}

QJsonValue BoolTransform::toJson(const std::optional<bool> &value)
{
    if (!value)
        return QJsonValue(QJsonValue::Undefined);
    return QJsonValue(*value ? 1 : 0);
}
