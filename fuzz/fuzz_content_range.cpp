// The Content-Range header of a resumed download.
#include "FuzzSupport.h"

#include "net/ContentRange.h"

// Checks that each range the parser accepts is ordered and inclusive: 0-99 fits a total of 100,
// and a total of -1 sets no upper limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ContentRange range = ContentRange::parse(fuzzBytes(data, size));
    if (!range.valid)
        return 0;
    if (range.unsatisfied) {
        FUZZ_CHECK(range.total >= 0);
        return 0;
    }
    FUZZ_CHECK(range.start >= 0);
    FUZZ_CHECK(range.start <= range.end);
    FUZZ_CHECK(range.total == -1 || range.end < range.total);
    return 0;
}
