#pragma once
#include <QJsonValue>

#include <optional>

// true/false from a JSON Boolean, a whole number (0 is false) or one of the texts
// "true" "yes" "1" "y" / "false" "no" "0" "n" in any letter case; nothing else.
struct BoolTransform
{
    using Object = bool;

    static std::optional<bool> fromJson(const QJsonValue &value);
    // 1 for true, 0 for false.
    static QJsonValue toJson(const std::optional<bool> &value);
};
