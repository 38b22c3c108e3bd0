/*
 * Turns a JSON value into the answer envelope, refusing only values that are not objects.
 */
#include "ZubNetworkResult.h"

using namespace Qt::StringLiterals;

std::optional<ZubNetworkResult> ZubNetworkResult::decode(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    ZubNetworkResult result;
    result.resultData = value.toObject();
    const QJsonValue code = result.resultData.value(u"code"_s);
    // With {"code": 0} resultCode stays empty, so hasCode is false for every text, "0" included.
    if (code.isString())
        result.resultCode = code.toString();
    return result;
}

std::optional<QString> ZubNetworkResult::message() const
{
    const QJsonValue msg = resultData.value(u"msg"_s);
    if (!msg.isString())
        return std::nullopt;
    return msg.toString();
}
