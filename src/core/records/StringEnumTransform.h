#pragma once
#include "BaseTransform.h"

#include <QJsonValue>

#include <optional>
#include <type_traits>

// An enumeration read from its raw value: a JSON value of the raw type, or a text that parses
// as one, becomes the case with that raw value; no value when no listed case has it.
// Usage: StringEnumTransform<Kind, qint64, Kind::a, Kind::b>::fromJson(value).
template <typename E, NumericConvertibleType Raw, E... Cases>
requires std::is_enum_v<E>
struct StringEnumTransform
{
    using Object = E;

    static std::optional<E> fromJson(const QJsonValue &value)
    {
        const std::optional<Raw> raw = BaseTransform<Raw>::fromJson(value);
        if (!raw)
            return std::nullopt;
        std::optional<E> found;
        ((static_cast<Raw>(Cases) == *raw && !found ? void(found = Cases) : void()), ...);
        return found;
    }

    static QJsonValue toJson(const std::optional<E> &value)
    {
        if (!value)
            return QJsonValue(QJsonValue::Undefined);
        return BaseTransform<Raw>::toJson(static_cast<Raw>(*value));
    }
};
