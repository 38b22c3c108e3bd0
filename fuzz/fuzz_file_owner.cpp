// The owner records of kept state and of placed files, read from the settings file (which others
// can edit): a record either decodes to what its own encoding gives back, or is refused.
#include "FuzzSupport.h"

#include "queue/FileOwner.h"
#include "queue/KeptOwners.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    if (const std::optional<FileOwner> owner = FileOwner::decode(text)) {
        FUZZ_CHECK(owner->size >= 0);
        const std::optional<FileOwner> again = FileOwner::decode(owner->encode());
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *owner);
        FUZZ_CHECK(owner->isSameFile(*again));
    }
    QString path;
    if (const std::optional<FileOwner> placed = KeptOwners::decodePlaced(text, &path)) {
        FUZZ_CHECK(!path.isEmpty());
        FUZZ_CHECK(!path.contains(u'\n'));
        FUZZ_CHECK(FileOwner::decode(placed->encode()).has_value());
    }
    return 0;
}
