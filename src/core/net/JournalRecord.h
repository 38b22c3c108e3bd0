#pragma once
#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The journal beside a partial: two fixed-size slots written in place, in turn, each holding one
// record (a sequence number, the payload's length, a digest, the payload). A write torn by a
// crash spoils only the slot it went to; the other still holds the record before it. The file
// never changes size, so writing a record needs no new space on the disk.
namespace JournalRecord {

constexpr qsizetype SlotSize = 8192;
constexpr qsizetype FileSize = 2 * SlotSize;
// The largest payload a slot holds.
qsizetype maxPayload();

// Exactly SlotSize bytes; empty when the payload is too large.
QByteArray encode(QByteArrayView payload, quint64 sequence);

struct Record
{
    quint64 sequence = 0;
    QByteArray payload;
};
// One slot: nothing when it is not a whole, intact record.
std::optional<Record> decodeSlot(QByteArrayView slot);
// The newest intact record of a journal file's contents.
std::optional<Record> latest(QByteArrayView file);
// The slot (0 or 1) the record after `sequence` goes to.
inline qsizetype slotFor(quint64 sequence)
{
    return qsizetype(sequence % 2);
}

} // namespace JournalRecord
