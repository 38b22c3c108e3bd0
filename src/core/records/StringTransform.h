#pragma once
#include <QJsonValue>
#include <QString>

#include <optional>

// A JSON text unchanged; a whole number as its decimal text ("123"); another number as its
// shortest decimal text ("1.5"); anything else no value.
struct StringTransform
{
    using Object = QString;

    static std::optional<QString> fromJson(const QJsonValue &value);
    static QJsonValue toJson(const std::optional<QString> &value);
};
