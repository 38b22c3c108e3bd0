// The journal beside a partial file, in its form of two checksummed slots: read from a place
// others can write, and after a crash possibly half written.
#include "FuzzJournal.h"
#include "FuzzSupport.h"

#include "net/JournalRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Any input is laid out as a whole journal file: shorter ones are padded with zeros.
    QByteArray file = fuzzBytes(data, size).left(JournalRecord::FileSize);
    file.append(QByteArray(JournalRecord::FileSize - file.size(), '\0'));
    const std::optional<JournalRecord::Record> latest = JournalRecord::latest(file);
    if (!latest)
        return 0;
    FUZZ_CHECK(latest->payload.size() <= JournalRecord::maxPayload());
    // The newest intact slot wins, and it survives its own encoding.
    for (qsizetype slot = 0; slot < 2; ++slot) {
        const auto record = JournalRecord::decodeSlot(
            QByteArrayView(file).sliced(slot * JournalRecord::SlotSize, JournalRecord::SlotSize));
        FUZZ_CHECK(!record || record->sequence <= latest->sequence);
    }
    const QByteArray again = JournalRecord::encode(latest->payload, latest->sequence);
    FUZZ_CHECK(again.size() == JournalRecord::SlotSize);
    const auto decoded = JournalRecord::decodeSlot(again);
    FUZZ_CHECK(decoded && decoded->payload == latest->payload && decoded->sequence == latest->sequence);

    // Read as the journal of a partial: only usable resume data of that partial comes out.
    QString name;
    if (const std::optional<ResumeData> read = readAsJournal(file, &name)) {
        FUZZ_CHECK(read->partialName == name);
        FUZZ_CHECK(read->bytesOnDisk >= 0);
        FUZZ_CHECK(read->totalLength < 0 || read->bytesOnDisk <= read->totalLength);
    }
    return 0;
}
