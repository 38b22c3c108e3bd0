#pragma once
#include <QString>
#include <QtGlobal>

// The window's fixed text formats. Pure; any thread.
class DisplayFormats
{
public:
    // "%.2fMB", or "%.2fGB" above 1024 MB; computed in 32-bit float.
    static QString sizeText(float bytes);
    // "%.2f KB/S", or "%.2f MB/S" above 1024 MB per second.
    static QString speedText(double bytesPerSecond);
    // "%02d:%02d:%02d" of remaining / rate seconds (hours unbounded); the unknown-time text below 1 B/s.
    static QString remainingTimeText(qint64 bytesPerSecond, qint64 remainingBytes);
    // "<size> / <size> (<percent>%)" with the percentage truncated toward zero.
    static QString progressText(double doneBytes, double totalBytes, double percent);
    // The percentage as shown: truncated toward zero; 0 when not finite (a division by zero).
    static int truncatedPercent(double percent);
};
