/*
 * Translates the download engine's error into the failure that the queue driver acts on. A kind
 * with a direct counterpart is mapped one to one; transport errors, and short bodies that carry a
 * curl code, are classified by that code and the socket errno. Fields that belong to particular
 * kinds are filled in only for those, so the others keep their defaults.
 */
#include "TransferFailureMapping.h"

#include <curl/curl.h>

#include <cerrno>

namespace {
using Kind = TransferFailure::Kind;

// ECONNRESET is the only errno that changes the outcome, and only for a failed connect or a code
// not listed here; a timeout or TLS code wins over it.
Kind transportKind(int curlCode, int socketErrno)
{
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Kind::HostNotFound;
    // Any connect failure other than a reset counts as refused, an unreachable host included.
    case CURLE_COULDNT_CONNECT:
        return socketErrno == ECONNRESET ? Kind::ConnectionReset : Kind::ConnectionRefused;
    case CURLE_OPERATION_TIMEDOUT:
        return Kind::IdleTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return Kind::TlsFailure;
    // Redirects are followed by hand and refused by rule: the same answer is refused again.
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return Kind::RedirectRefused;
    default:
        break;
    }
    // A receive or send error, a cut-off body, an empty answer: the connection went away.
    return socketErrno == ECONNRESET ? Kind::ConnectionReset : Kind::ConnectionDropped;
}

Kind kindOf(const DownloadError &error)
{
    switch (error.kind) {
    case DownloadError::Kind::Cancelled:
        return Kind::Cancelled;
    case DownloadError::Kind::TimedOut:
        return Kind::IdleTimeout;
    case DownloadError::Kind::HttpStatus:
        return Kind::HttpStatus;
    case DownloadError::Kind::FileSystem:
        return Kind::LocalWrite;
    case DownloadError::Kind::SizeMismatch:
        return Kind::SizeMismatch;
    case DownloadError::Kind::TooSlow:
        return Kind::TooSlow;
    case DownloadError::Kind::DiskLow:
        return Kind::DiskLow;
    case DownloadError::Kind::FolderLost:
        return Kind::FolderLost;
    // CURLE_PARTIAL_FILE with errno 0, for example, reaches the default case of transportKind()
    // and becomes ConnectionDropped.
    case DownloadError::Kind::ShortBody:
        // A clean end before the length is a short body; libcurl's cut-off is a dropped line.
        return error.curlCode == CURLE_OK ? Kind::ShortBody : transportKind(error.curlCode, error.errorNumber);
    case DownloadError::Kind::Transport:
        break;
    }
    return transportKind(error.curlCode, error.errorNumber);
}
}

TransferFailure TransferFailureMapping::fromError(const DownloadError &error)
{
    TransferFailure failure;
    failure.kind = kindOf(error);
    failure.description = error.description;
    // Only the presence of resume data is passed on, not the bytes.
    failure.resumeDataKept = error.resumeData.has_value();
    if (failure.kind == Kind::HttpStatus) {
        failure.httpStatus = error.httpStatus;
        failure.retryAfter = error.retryAfter;
    }
    // For other kinds the errno is left at 0, even where it helped to choose the kind, as with
    // ConnectionReset.
    if (failure.kind == Kind::LocalWrite || failure.kind == Kind::FolderLost) {
        failure.errorNumber = error.errorNumber;
        failure.noRoom = error.noRoom;
    }
    return failure;
}

// For a body that arrived but could not be given its staged name. resumeDataKept and noRoom stay
// false, so the failure promises nothing to continue from.
TransferFailure TransferFailureMapping::stagingFailed(int errorNumber, const QString &description)
{
    TransferFailure failure;
    failure.kind = Kind::LocalWrite;
    failure.errorNumber = errorNumber;
    failure.description = description;
    return failure;
}
