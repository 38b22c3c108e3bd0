#pragma once
#include <QByteArray>
#include <QString>

// Replaces a small file in one step: the bytes go to a temporary name beside it, which is
// renamed over the file only once every byte is written and flushed. A crash or a full disk
// leaves the old file as it was, never half of the new one. The file is the user's own (0600).
class WholeFileWriter
{
public:
    // False on any failure, with the reason in `errorText` when given; the old file then stays.
    static bool write(const QString &path, const QByteArray &bytes, QString *errorText = nullptr);
    // The same for `name` (one path component) inside the open folder `folder`: whatever is
    // done to the folder's path meanwhile, the file is written where the descriptor points.
    static bool writeAt(int folder, const QString &name, const QByteArray &bytes, QString *errorText = nullptr);
};
