#pragma once
#include <QString>

// Moves one file, also between filesystems (the cache, data and download folders may lie on
// different ones): a rename where possible, else a copy to a temporary name in the target's
// folder, flushed to disk, renamed into place, and then the source is removed. The target is
// only ever touched by that final rename, so an old file there is never lost before the new
// one is whole. Blocking; call it on the thread that may wait for the disk.
class FileMover
{
public:
    enum class Existing {
        Keep,    // an existing target makes the move fail and stays as it is
        Replace, // an existing target is replaced by the final rename
    };
    // On failure `error` (when given) gets a readable reason and the source is left in place.
    static bool move(const QString &source, const QString &target, Existing existing, QString *error = nullptr);
    // The same to `name` (one path component) inside the open folder `folder`: the target side
    // is reached through the descriptor only.
    static bool moveInto(const QString &source, int folder, const QString &name, Existing existing,
                         QString *error = nullptr);
};
