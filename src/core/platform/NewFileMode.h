#pragma once
#include <QByteArray>

#include <optional>
#include <sys/types.h>

// The permission bits a file made now would get: 0666 less the process's umask. umask() can
// only be read by setting it, which races with every other thread making a file at that
// moment; the kernel shows the mask in /proc/self/status instead, read anew on each call.
class NewFileMode
{
public:
    // Nothing when the mask cannot be read (no /proc).
    static std::optional<mode_t> current();
    // The mask of a status text's "Umask:" line (octal digits).
    static std::optional<mode_t> umaskFromStatus(const QByteArray &status);
};
