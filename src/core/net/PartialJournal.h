#pragma once
#include "posix/FileDescriptor.h"

#include <QByteArray>
#include <QString>

// One partial's journal, kept open while its transfer runs: each record is written in place into
// the slot after the last one (see JournalRecord), so a journal that exists never needs more
// space on the disk. Made, or replaced when it is of the old whole-file form, at its first write.
// Worker thread.
class PartialJournal
{
public:
    // False when the record did not reach the file; the previous one then still stands.
    bool write(const QString &path, const QByteArray &payload);
    void close();

private:
    bool open(const QString &path, const QByteArray &payload, bool *written);

    FileDescriptor m_fd;
    QString m_path;
    quint64 m_sequence = 0;
};
