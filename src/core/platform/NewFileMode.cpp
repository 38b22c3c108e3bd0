/*
 * Derives a new file's permission bits by reading the process status text, picking out its mask
 * line and clearing those bits from 0666; a failed open or parse gives no value.
 */
#include "NewFileMode.h"

#include "posix/FileDescriptor.h"

#include <QList>

#include <fcntl.h>

namespace {
constexpr qsizetype StatusCap = 64 * 1024;
}

std::optional<mode_t> NewFileMode::umaskFromStatus(const QByteArray &status)
{
    const QList<QByteArray> lines = status.split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("Umask:"))
            continue;
        const QByteArray digits = line.mid(6).trimmed();
        // The first mask line decides: a malformed one ends the search with nothing.
        if (digits.isEmpty() || digits.size() > 4)
            return std::nullopt;
        mode_t mask = 0;
        for (const char c : digits) {
            if (c < '0' || c > '7')
                return std::nullopt;
            // Octal, digit by digit: "0022" runs 0, 0, 2, 18, which is 022, and current() then
            // gives 0644.
            mask = mode_t(mask * 8 + mode_t(c - '0'));
        }
        return mask & 0777;
    }
    return std::nullopt;
}

std::optional<mode_t> NewFileMode::current()
{
    const FileDescriptor fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen())
        return std::nullopt;
    QByteArray status(StatusCap, Qt::Uninitialized);
    status.truncate(qsizetype(fd.readUpTo(status.data(), size_t(status.size()))));
    const std::optional<mode_t> mask = umaskFromStatus(status);
    if (!mask)
        return std::nullopt;
    return mode_t(0666 & ~*mask);
}
