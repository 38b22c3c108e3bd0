#pragma once
#include <QString>
#include <QtGlobal>

// The average rate of a transfer since its start or resume, as the progress report gives it.
class TransferRate
{
public:
    // newBytes / elapsedSeconds. No time passed (or a clock that went backwards) gives 0: there
    // is no rate to tell yet.
    static double rate(qint64 newBytes, double elapsedSeconds);
    // Truncated toward zero; not a number gives 0, beyond the range of qint64 the nearest end.
    static qint64 reported(double rate);
    // The shortest decimal text that reads back as the same double; integral values keep ".0"
    // ("524288.0"), very large or small ones use an exponent ("1e+16").
    static QString shortestText(double value);
    // "written, lastDownSize, elapsed, rate"
    static QString progressLine(qint64 written, qint64 lastDownSize, double elapsedSeconds, double rate);
};
