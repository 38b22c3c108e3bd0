/*
 * Sorts a version-check result into an offer, a refusal or a default answer that asks for nothing,
 * and passes the offer's texts on unjudged.
 */
#include "UpdateAnswer.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> textField(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    // A JSON number is not converted: it reads as missing, just as an absent key does.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

UpdateAnswer UpdateAnswer::read(const std::optional<ZubNetworkResult> &result)
{
    UpdateAnswer answer;
    if (!result)
        return answer;
    // With any other code the data is not looked at.
    if (!result->hasCode(u"000"_s)) {
        answer.refusal = result->message();
        return answer;
    }
    const QJsonValue data = result->resultData.value(QLatin1StringView("data"));
    if (!data.isObject())
        return answer;
    const QJsonObject fields = data.toObject();
    answer.offered = true;
    answer.version = textField(fields, QLatin1StringView("macdownload_ver"));
    answer.address = textField(fields, QLatin1StringView("macdownload_url"));
    return answer;
}
