/*
 * Compares version numbers as signed 64-bit integers and filters the update address; the two are
 * independent, so a true shouldOfferUpdate() does not mean that openableAddress() accepts the
 * address.
 */
#include "UpdatePolicy.h"

#include "text/PlainInteger.h"

#include <limits>

std::optional<qint64> UpdatePolicy::parsePlainInteger(const QString &text)
{
    return PlainInteger::parse(text);
}

bool UpdatePolicy::shouldOfferUpdate(const std::optional<QString> &serverVersion, const std::optional<QString> &address,
                                     const QString &localVersionNumber)
{
    if (!serverVersion || !address || serverVersion->isEmpty())
        return false;
    const std::optional<qint64> server = parsePlainInteger(*serverVersion);
    if (!server)
        return false;
    const std::optional<qint64> local = parsePlainInteger(localVersionNumber);
    if (!local)
        return false;
    // Strictly newer, and compared as numbers: local 9 against server 10 is an update, 10 against
    // 10 is not.
    return *local < *server;
}

std::optional<QUrl> UpdatePolicy::openableAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}
