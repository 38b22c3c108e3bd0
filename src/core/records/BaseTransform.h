#pragma once
#include "NumericConvertible.h"

#include <QJsonValue>

#include <optional>

// Lenient numeric transform: a JSON number already of type T, else a JSON text that T parses
// completely, else no value. The JSON side uses QJsonValue; Undefined stands for "no value".
template <NumericConvertibleType T> struct BaseTransform
{
    using Object = T;

    static std::optional<T> fromJson(const QJsonValue &value)
    {
        if (value.isDouble())
            return NumericConvertible<T>::fromJsonNumber(value);
        if (value.isString())
            return NumericConvertible<T>::fromText(value.toString());
        return std::nullopt;
    }

    static QJsonValue toJson(const std::optional<T> &value)
    {
        return value ? NumericConvertible<T>::toJson(*value) : QJsonValue(QJsonValue::Undefined);
    }
};

using IntTransform = BaseTransform<qint64>;
using UInt16Transform = BaseTransform<quint16>;
using FloatTransform = BaseTransform<float>;
using DoubleTransform = BaseTransform<double>;
