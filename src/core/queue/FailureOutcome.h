#pragma once
#include "download/TransferFailure.h"
#include "records/EntryStatus.h"

#include <QString>

// What the queue does when an attempt failed, by the failure's reason: whether it is retried,
// which code the entry gets once it is not, and what the user is told.
struct FailureOutcome
{
    enum class Code {
        PausedOrFailed, // paused when resume data was kept, else failed
        Failed,
        Unchanged, // the entry keeps its status
    };

    bool retried = false;
    bool silent = false; // the user stopped it: no alert, no retry
    Code code = Code::Failed;
    QString message;
    QString informative;

    static FailureOutcome of(const TransferFailure &failure);
    // The address request got no usable answer (no answer, a status that is not 2xx, no JSON
    // object).
    static FailureOutcome addressRequestFailed();
    // The entry's status after the last attempt; `current` is the status it has now.
    List::EntryStatus statusAfter(const TransferFailure *failure, List::EntryStatus current) const;
};
