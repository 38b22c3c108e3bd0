#include "DisplayFormats.h"
#include "display/Texts.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

QString DisplayFormats::sizeText(float bytes)
{
    // 2^-20 and 1024 are exact in float, so the threshold sits exactly at 1024 MB.
    const float mb = bytes * (1.0f / 1048576.0f);
    if (mb > 1024.0f)
        return QString::asprintf("%.2fGB", double(mb / 1024.0f));
    return QString::asprintf("%.2fMB", double(mb));
}

QString DisplayFormats::speedText(double bytesPerSecond)
{
    const double mb = bytesPerSecond / 1048576.0;
    const double kb = bytesPerSecond / 1024.0;
    if (mb > 1024.0)
        return QString::asprintf("%.2f MB/S", mb);
    return QString::asprintf("%.2f KB/S", kb);
}

QString DisplayFormats::remainingTimeText(qint64 bytesPerSecond, qint64 remainingBytes)
{
    if (bytesPerSecond < 1)
        return Texts::remainingUnknown();
    // More done than announced (a server that under-reported the length) is nothing left,
    // not a negative clock.
    const qint64 seconds = remainingBytes > 0 ? remainingBytes / bytesPerSecond : 0;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                             static_cast<long long>((seconds % 3600) / 60), static_cast<long long>(seconds % 60));
}

int DisplayFormats::truncatedPercent(double percent)
{
    // x / 0 gives NaN or infinity: no percentage to show.
    if (!std::isfinite(percent))
        return 0;
    // Converting an out-of-range double to int is undefined: clamp first.
    if (percent >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (percent <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(percent));
}

QString DisplayFormats::progressText(double doneBytes, double totalBytes, double percent)
{
    return u"%1 / %2 (%3%)"_s.arg(sizeText(float(doneBytes)), sizeText(float(totalBytes)),
                                  QString::number(truncatedPercent(percent)));
}
