/*
 * Packs a payload and its sequence number into a fixed-size slot and finds the newest intact slot
 * again. encode() fills one slot; latest() runs decodeSlot() on both halves of a journal and picks
 * between the results. Nothing here touches the disk: callers read and write the bytes.
 */
#include "JournalRecord.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cstring>

namespace {
constexpr char Magic[8] = {'T', 'V', 'J', 'R', 'N', 'L', '0', '1'};
constexpr qsizetype SequenceAt = 8;
constexpr qsizetype LengthAt = 16;
constexpr qsizetype DigestAt = 20;
constexpr qsizetype DigestSize = 16;
constexpr qsizetype PayloadAt = DigestAt + DigestSize;

// Over the header before the digest and the payload: a torn slot fails it whatever half landed.
QByteArray digestOf(QByteArrayView head, QByteArrayView payload)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(head);
    hash.addData(payload);
    return hash.result().left(DigestSize);
}
}

namespace JournalRecord {

qsizetype maxPayload()
{
    // 8192 - (20 + 16) = 8156 bytes.
    return SlotSize - PayloadAt;
}

QByteArray encode(QByteArrayView payload, quint64 sequence)
{
    if (payload.size() > maxPayload())
        return {};
    QByteArray slot(SlotSize, '\0');
    char *p = slot.data();
    std::memcpy(p, Magic, sizeof Magic);
    qToLittleEndian<quint64>(sequence, p + SequenceAt);
    qToLittleEndian<quint32>(quint32(payload.size()), p + LengthAt);
    std::memcpy(p + PayloadAt, payload.data(), size_t(payload.size()));
    // Comes after the fields above, since it covers the first 20 bytes as they stand; the zeros
    // after the payload are left out.
    const QByteArray digest = digestOf(QByteArrayView(p, DigestAt), payload);
    std::memcpy(p + DigestAt, digest.constData(), DigestSize);
    return slot;
}

std::optional<Record> decodeSlot(QByteArrayView slot)
{
    if (slot.size() != SlotSize || std::memcmp(slot.data(), Magic, sizeof Magic) != 0)
        return std::nullopt;
    const char *p = slot.data();
    const auto length = qsizetype(qFromLittleEndian<quint32>(p + LengthAt));
    // A damaged length must be caught here, before the view below could reach past the slot.
    if (length > maxPayload())
        return std::nullopt;
    const QByteArrayView payload(p + PayloadAt, length);
    if (digestOf(QByteArrayView(p, DigestAt), payload) != QByteArrayView(p + DigestAt, DigestSize))
        return std::nullopt;
    Record record;
    record.sequence = qFromLittleEndian<quint64>(p + SequenceAt);
    record.payload = payload.toByteArray();
    return record;
}

std::optional<Record> latest(QByteArrayView file)
{
    if (file.size() != FileSize)
        return std::nullopt;
    std::optional<Record> first = decodeSlot(file.first(SlotSize));
    std::optional<Record> second = decodeSlot(file.sliced(SlotSize));
    if (!first)
        return second;
    if (!second)
        return first;
    // With 7 and 8 in the slots, 8 wins; had 8 been torn, its slot would have decoded to nothing
    // and 7 been returned above.
    return second->sequence > first->sequence ? second : first;
}

} // namespace JournalRecord
