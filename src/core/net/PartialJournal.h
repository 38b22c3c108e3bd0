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
    // `name` inside the open folder `folder`, reached through the descriptor only. False when
    // the record did not reach the file; the previous one then still stands.
    bool write(int folder, const QString &name, const QByteArray &payload);
    void close();

private:
    bool open(int folder, const QString &name, const QByteArray &payload, bool *written);

    FileDescriptor m_fd;
    QString m_name;
    quint64 m_sequence = 0;
};
