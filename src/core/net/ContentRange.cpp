/*
 * Cuts a Content-Range value at the slash, then cuts the span at the dash, and checks the numbers
 * as it goes. A refused value comes back with valid false, though total or start may already hold
 * a parsed number.
 */
#include "ContentRange.h"

ContentRange ContentRange::parse(const QByteArray &header)
{
    ContentRange range;
    QByteArray value = header.trimmed();
    if (!value.toLower().startsWith("bytes "))
        return range;
    value = value.mid(6).trimmed();
    const qsizetype slash = value.indexOf('/');
    if (slash < 0)
        return range;
    const QByteArray span = value.left(slash).trimmed();
    const QByteArray total = value.mid(slash + 1).trimmed();
    bool ok = false;
    if (total != "*") {
        range.total = total.toLongLong(&ok);
        if (!ok || range.total < 0)
            return range;
    }
    if (span == "*") {
        range.unsatisfied = true;
        range.valid = range.total >= 0;
        return range;
    }
    const qsizetype dash = span.indexOf('-');
    if (dash <= 0)
        return range;
    range.start = span.left(dash).toLongLong(&ok);
    if (!ok || range.start < 0)
        return range;
    range.end = span.mid(dash + 1).toLongLong(&ok);
    // With total 100, an end of 99 passes and 100 fails.
    if (!ok || range.end < range.start || (range.total >= 0 && range.end >= range.total))
        return range;
    range.valid = true;
    return range;
}
