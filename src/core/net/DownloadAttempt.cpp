#include "DownloadAttempt.h"

DownloadAttempt::DownloadAttempt(Sink &sink, const QUrl &url, int idleTimeoutSeconds,
                                 const QList<QPair<QByteArray, QByteArray>> &headers)
    : sink_(sink)
{
    configure(url, idleTimeoutSeconds, headers, Redirects::AnyHostNoDowngrade);
}

bool DownloadAttempt::onHeaderLine(const QByteArray &line)
{
    // Interim answers each bring a block; only the last one counts (redirects never get here).
    if (line.startsWith("HTTP/")) {
        response_ = Response{};
        headerComplete_ = false;
        return true;
    }
    if (line == "\r\n" || line == "\n") {
        headerComplete_ = true;
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        response_.contentLength = ok && length >= 0 ? length : -1;
    } else if (name == "content-range") {
        response_.contentRange = value;
    } else if (name == "etag") {
        response_.etag = value;
    } else if (name == "last-modified") {
        response_.lastModified = value;
    } else if (name == "retry-after") {
        response_.retryAfter = value;
    }
    return true;
}

bool DownloadAttempt::decide()
{
    if (decided_)
        return true;
    decided_ = true;
    long status = 0;
    curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &status);
    response_.status = status;
    return sink_.onResponse(response_);
}

bool DownloadAttempt::onBody(const char *data, size_t size)
{
    if (!decide())
        return false;
    return sink_.onBodyBytes(data, size);
}

void DownloadAttempt::finished(CURLcode code)
{
    if (!decided_ && headerComplete_)
        decide();
    long osErrno = 0;
    if (code != CURLE_OK)
        curl_easy_getinfo(easy(), CURLINFO_OS_ERRNO, &osErrno);
    sink_.onAttemptFinished(code, int(osErrno), code == CURLE_OK ? QString() : describe(code));
}

void DownloadAttempt::abandoned()
{
    sink_.onAttemptAbandoned();
}

void DownloadAttempt::poll(Clock::time_point now)
{
    sink_.onAttemptPoll(now);
}
