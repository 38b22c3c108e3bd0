#pragma once
#include <QString>

// Why a transfer attempt ended without a finished file, as the download manager reports it to
// its delegate beside the status text. The queue driver decides from it whether to retry, what
// to tell the user and which code the entry gets.
struct TransferFailure
{
    enum class Kind {
        ConnectionDropped, // the connection ended before the body was whole
        IdleTimeout,       // no connection, or no byte, within the idle time-out
        ConnectionRefused,
        ConnectionReset,
        HostNotFound,    // DNS
        TlsFailure,      // handshake or peer verification failed
        HttpStatus,      // a status that is not 2xx; see httpStatus and retryAfter
        LocalWrite,      // the partial or staged file could not be written; see errorNumber
        Cancelled,       // paused, quit or deleted by the user
        ShortBody,       // the body ended cleanly before the announced length
        SizeMismatch,    // lengths disagree, or the body is longer than announced
        RedirectRefused, // a redirect off limits (another host or plain HTTP, too many, unusable)
        TooSlow,         // under the low-speed limit for its whole time ("too slow")
        DiskLow,         // a body of unknown length stopped before the download disk ran low
        FolderLost,      // the download folder went away and could not be made again
    };

    Kind kind = Kind::ConnectionDropped;
    int httpStatus = 0;
    // The Retry-After header of an HttpStatus answer as the server gave it; empty when none.
    QString retryAfter;
    // errno of a LocalWrite failure (ENOSPC: the disk is full).
    int errorNumber = 0;
    // LocalWrite: the space for the rest of the file could not be reserved once its length was
    // known; nothing was lost, and the entry stays as it was, as when a start finds too little space.
    bool noRoom = false;
    // Resume data was stored: the bytes on disk can be continued.
    bool resumeDataKept = false;
    // A readable text for the log; never shown as a format.
    QString description;
};
