// Resume data handed back by the caller and the journal beside a partial file: both are the
// same blob, read from places others can write.
#include "FuzzJournal.h"
#include "FuzzSupport.h"

#include "net/PartialStore.h"
#include "net/ResumeData.h"

namespace {

void checkUsable(const ResumeData &data)
{
    FUZZ_CHECK(PartialStore::isValidPartialName(data.partialName));
    FUZZ_CHECK(data.url.isValid());
    FUZZ_CHECK(data.folder.isEmpty() || PartialStore::isPartialFolderPath(data.folder));
    FUZZ_CHECK(data.bytesOnDisk >= 0);
    FUZZ_CHECK(data.totalLength >= -1);
    FUZZ_CHECK(data.totalLength < 0 || data.bytesOnDisk <= data.totalLength);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray blob = fuzzBytes(data, size);
    const std::optional<ResumeData> decoded = ResumeData::decode(blob);
    if (!decoded)
        return 0;
    checkUsable(*decoded);
    // What was accepted survives its own encoding.
    const std::optional<ResumeData> again = ResumeData::decode(decoded->encode());
    FUZZ_CHECK(again.has_value());
    // QUrl keeps how a character was written ("#" or "%23"), so its encoded form is compared.
    FUZZ_CHECK(again->url.toEncoded() == decoded->url.toEncoded());
    FUZZ_CHECK(again->partialName == decoded->partialName);
    FUZZ_CHECK(again->folder == decoded->folder);
    FUZZ_CHECK(again->bytesOnDisk == decoded->bytesOnDisk);
    FUZZ_CHECK(again->totalLength == decoded->totalLength);
    FUZZ_CHECK(again->etag == decoded->etag);
    FUZZ_CHECK(again->lastModified == decoded->lastModified);

    // The same bytes as the journal of a partial (only blobs that decode: the file costs time).
    QString name;
    if (const std::optional<ResumeData> read = readAsJournal(blob, &name)) {
        checkUsable(*read);
        FUZZ_CHECK(read->partialName == name);
    }
    return 0;
}
