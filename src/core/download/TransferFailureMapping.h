#pragma once
#include "TransferFailure.h"
#include "net/DownloadSession.h"

// Turns the session's end of a task into the reason the manager reports: libcurl's result and
// the socket's errno decide between the transport kinds. Pure; safe on any thread.
class TransferFailureMapping
{
public:
    static TransferFailure fromError(const DownloadError &error);
    // A finished body that could not be staged; `errorNumber` is the errno of the failed call.
    static TransferFailure stagingFailed(int errorNumber, const QString &description);
};
