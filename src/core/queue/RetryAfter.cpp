#include "RetryAfter.h"

#include "text/PlainInteger.h"

#include <QLocale>

using namespace Qt::StringLiterals;

std::optional<qint64> RetryAfter::millisecondsFrom(const QString &text, const QDateTime &now)
{
    const QString value = text.trimmed();
    if (value.isEmpty() || value.size() > 64)
        return std::nullopt;
    if (const std::optional<qint64> seconds = PlainInteger::parse(value)) {
        if (*seconds < 0)
            return std::nullopt;
        // Beyond a day nothing here waits anyway; the cap keeps the product in range.
        return std::min<qint64>(*seconds, 86400) * 1000;
    }
    // "Sun, 06 Nov 1994 08:49:37 GMT" (the preferred form), always in English.
    QDateTime when = QLocale::c().toDateTime(value, u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s);
    if (!when.isValid())
        return std::nullopt;
    when.setTimeSpec(Qt::UTC);
    return std::max<qint64>(0, now.msecsTo(when));
}
