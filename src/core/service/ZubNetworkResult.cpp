#include "ZubNetworkResult.h"

std::optional<ZubNetworkResult> ZubNetworkResult::decode(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    ZubNetworkResult result;
    result.resultData = value.toObject();
    const QJsonValue code = result.resultData.value(QStringLiteral("code"));
    if (code.isString())
        result.resultCode = code.toString();
    return result;
}

std::optional<QString> ZubNetworkResult::message() const
{
    const QJsonValue msg = resultData.value(QStringLiteral("msg"));
    if (!msg.isString())
        return std::nullopt;
    return msg.toString();
}
