#pragma once
#include "posix/FileDescriptor.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// Folders under a base folder opened one level at a time, each relative to its parent's open
// descriptor (openat, mkdirat): nothing can swap a level for a link between a check and its
// use. A link at a level is followed only when the link itself belongs to this user; the base
// folder's own path is resolved as usual.
class RelativeFolder
{
public:
    // Opens `name` (one path component) inside the open folder `parent`. With `createMode` a
    // missing level is made with that mode (less the umask). Not open on failure, with the errno
    // in `errorNumber`: EPERM for a link of another user, ENOTDIR for something not a folder.
    static FileDescriptor openLevel(int parent, const QString &name, std::optional<mode_t> createMode,
                                    int *errorNumber);
    // Opens `base` (made with its parents when `createMode` is given), then each of `levels`
    // below it with openLevel. On failure `failedAt` gets the path of the level that failed.
    static FileDescriptor open(const QString &base, const QStringList &levels, std::optional<mode_t> createMode,
                               int *errorNumber, QString *failedAt = nullptr);
};
