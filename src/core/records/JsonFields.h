#pragma once
#include <QJsonObject>
#include <QString>

// Field readers for the records: each field is read on its own and keeps its default when the
// key is missing, null or of the wrong type.
class JsonFields
{
public:
    // Text only: a number, Boolean, array or object gives the empty text.
    static QString text(const QJsonObject &object, QLatin1String key)
    {
        const QJsonValue value = object.value(key);
        return value.isString() ? value.toString() : QString();
    }

    // Through a transform; a transform without a value leaves `field` unchanged.
    template <typename Transform, typename Field>
    static void read(const QJsonObject &object, QLatin1String key, Field &field)
    {
        if (const auto value = Transform::fromJson(object.value(key)))
            field = *value;
    }
};
