#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The service's answer envelope: {"code": "000", "msg": "...", "data": ...}.
struct ZubNetworkResult
{
    // "code" when it is a JSON text; absent for a missing key, a number or null.
    std::optional<QString> resultCode;
    // The whole answer object, "code" included.
    QJsonObject resultData;

    // None when the value is not a JSON object; a missing or mistyped "code" is no failure.
    static std::optional<ZubNetworkResult> decode(const QJsonValue &value);

    // resultCode compared as an exact text ("000" is not "0", " 000" or the number 0).
    bool hasCode(const QString &code) const { return resultCode && *resultCode == code; }
    // "msg" when it is a JSON text (possibly empty).
    std::optional<QString> message() const;
};
