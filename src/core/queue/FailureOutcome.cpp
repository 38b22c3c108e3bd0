/*
 * Maps the reason a transfer failed to what the queue does next: whether to retry, which code the
 * entry gets and which text is shown. Results are built through one local helper, except for a
 * cancelled transfer. The code is only a rule at this point; statusAfter() turns it into a real
 * status once it can see whether resume data was kept.
 */
#include "FailureOutcome.h"

#include "display/Texts.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

QString networkText()
{
    return Texts::checkNetwork();
}

QString failedText()
{
    return Texts::downloadFailed();
}

FailureOutcome outcome(bool retried, FailureOutcome::Code code, const QString &informative)
{
    FailureOutcome result;
    result.retried = retried;
    result.code = code;
    result.message = Texts::errorTitle();
    result.informative = informative;
    return result;
}

} // namespace

FailureOutcome FailureOutcome::of(const TransferFailure &failure)
{
    using Kind = TransferFailure::Kind;
    switch (failure.kind) {
    case Kind::Cancelled: {
        // Built without the helper, so title and text stay empty: a stop by the user has nothing
        // to report.
        FailureOutcome result;
        result.silent = true;
        result.code = Code::Unchanged;
        return result;
    }
    case Kind::ConnectionDropped:
    case Kind::IdleTimeout:
    case Kind::TooSlow:
    case Kind::ConnectionRefused:
    case Kind::ConnectionReset:
    case Kind::HostNotFound:
    case Kind::ShortBody:
        return outcome(true, Code::PausedOrFailed, networkText());
    case Kind::HttpStatus: {
        const int status = failure.httpStatus;
        // The server's trouble, or "later": worth another try. Any other answer stays the same.
        const bool transient = status >= 500 || status == 408 || status == 429;
        // A 503 is retried and may end paused; a 404 is not retried and ends failed even when
        // resume data was kept.
        return outcome(transient, transient ? Code::PausedOrFailed : Code::Failed, failedText());
    }
    case Kind::LocalWrite:
        // A full disk differs from other write errors only in its text: neither is retried, and
        // both can end paused.
        if (failure.errorNumber == ENOSPC)
            return outcome(false, Code::PausedOrFailed, Texts::diskFullWhileWriting());
        return outcome(false, Code::PausedOrFailed, failedText());
    case Kind::DiskLow:
        // The text names the file and the folder; the queue fills them in.
        return outcome(false, Code::PausedOrFailed, QString());
    case Kind::FolderLost:
        return outcome(false, Code::Failed, QString());
    case Kind::TlsFailure:
    case Kind::SizeMismatch:
    case Kind::RedirectRefused:
        return outcome(false, Code::Failed, failedText());
    }
    // Reached when no case above matches. Leaving out a default label lets the compiler warn about
    // a kind that has no case.
    return outcome(false, Code::Failed, failedText());
}

FailureOutcome FailureOutcome::addressRequestFailed()
{
    return outcome(true, Code::Unchanged, networkText());
}

List::EntryStatus FailureOutcome::statusAfter(const TransferFailure *failure, List::EntryStatus current) const
{
    switch (code) {
    case Code::PausedOrFailed:
        // A null failure counts as no resume data, so the entry becomes failed.
        return failure && failure->resumeDataKept ? List::EntryStatus::Paused : List::EntryStatus::Failed;
    case Code::Failed:
        return List::EntryStatus::Failed;
    case Code::Unchanged:
        break;
    }
    return current;
}
