#pragma once
#include "records/ListFile.h"
#include "service/ZubNetworkResult.h"

#include <functional>
#include <optional>

// Asks the service for an entry's download address. GUI thread only.
class QueueAddressSource
{
public:
    using Answer = std::function<void(const std::optional<ZubNetworkResult> &)>;
    virtual ~QueueAddressSource() = default;
    // `answer` runs later, at most once; none means the request failed.
    virtual void requestAddress(const List::file &entry, Answer answer) = 0;
};
