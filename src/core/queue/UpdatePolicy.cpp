#include "UpdatePolicy.h"

#include <limits>

std::optional<qint64> UpdatePolicy::parsePlainInteger(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number: its range holds the 64-bit minimum as well.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = int(c - u'0');
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

bool UpdatePolicy::shouldOfferUpdate(const std::optional<QString> &serverVersion,
                                     const std::optional<QString> &address,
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
    return *local < *server;
}

std::optional<QUrl> UpdatePolicy::openableAddress(const QString &address)
{
    // Trimmed first, because strict parsing does not tolerate surrounding blanks.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}
