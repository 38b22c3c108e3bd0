/*
 * Joins lines as UTF-8 in memory, then writes them to stdout under one process-wide mutex.
 */
#include "LineOutput.h"

#include <QStringList>

#include <cstdio>
#include <mutex>

namespace {
std::mutex &outputMutex()
{
    static std::mutex m;
    return m;
}

void writeWhole(const QByteArray &bytes)
{
    std::lock_guard lock(outputMutex());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed under the lock, so output appears promptly even when stdout is a pipe.
    std::fflush(stdout);
}
}

void LineOutput::printLine(const QString &line)
{
    writeWhole(line.toUtf8() + '\n');
}

void LineOutput::printBlock(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + '\n';
    writeWhole(bytes);
}
