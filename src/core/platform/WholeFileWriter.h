#pragma once
#include <QByteArray>
#include <QString>

// Replaces a small file in one step: the bytes go to a temporary name beside it, which is
// renamed over the file only once every byte is written. A crash or a full disk leaves the old
// file as it was, never half of the new one.
class WholeFileWriter
{
public:
    // False on any failure, with the reason in `errorText` when given; the old file then stays.
    static bool write(const QString &path, const QByteArray &bytes, QString *errorText = nullptr);
};
