// The Retry-After header of a server's answer: seconds or an HTTP date, anything else nothing;
// never a negative wait, never more than a day.
#include "FuzzSupport.h"

#include "queue/RetryAfter.h"
#include "text/PlainInteger.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    const std::optional<qint64> wait = RetryAfter::millisecondsFrom(text, now);
    if (!wait)
        return 0;
    FUZZ_CHECK(*wait >= 0);
    if (const std::optional<qint64> seconds = PlainInteger::parse(text.trimmed())) {
        FUZZ_CHECK(*seconds >= 0);
        FUZZ_CHECK(*wait == std::min<qint64>(*seconds, 86400) * 1000);
    }
    return 0;
}
