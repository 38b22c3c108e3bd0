#pragma once
#include <QByteArray>
#include <QtGlobal>

// A Content-Range header value: "bytes first-last/total", "bytes first-last/*" or, on a 416,
// "bytes */total". Anything else is not valid. A valid span satisfies first <= last, and
// last < total when the total is known.
struct ContentRange
{
    qint64 start = -1;
    qint64 end = -1;
    qint64 total = -1;        // -1 for "*"
    bool unsatisfied = false; // "bytes */total"
    bool valid = false;

    static ContentRange parse(const QByteArray &header);
};
