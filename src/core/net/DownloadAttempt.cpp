/*
 * Turns one request's libcurl callbacks into calls on a sink. Header fields gather in a Response,
 * which the sink judges once, just before the first body byte; then the bytes, polls and the end
 * result pass through to it.
 */
#include "DownloadAttempt.h"

DownloadAttempt::DownloadAttempt(Sink &sink, const QUrl &url, int idleTimeoutSeconds, const TransferBounds &bounds,
                                 const QList<QPair<QByteArray, QByteArray>> &headers)
    : m_sink(sink)
{
    configure(url, idleTimeoutSeconds, headers, Redirects::AnyHostNoDowngrade);
    // Unless both numbers are above zero, the low-speed limit stays off.
    setLowSpeedLimit(bounds.lowSpeedBytesPerSecond, bounds.lowSpeedSeconds);
}

bool DownloadAttempt::onHeaderLine(const QByteArray &line)
{
    // Interim answers each bring a block; only the last one counts (redirects never get here).
    if (line.startsWith("HTTP/")) {
        m_response = Response{};
        m_headerComplete = false;
        return true;
    }
    if (line == "\r\n" || line == "\n") {
        m_headerComplete = true;
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    // A line without a field name is skipped; returning false would make libcurl end the transfer.
    if (colon <= 0)
        return true;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        // -1 stands for an unknown length: "abc" or "-5" gives -1, while "0" stays a real, empty
        // length.
        m_response.contentLength = ok && length >= 0 ? length : -1;
    } else if (name == "content-range") {
        m_response.contentRange = value;
    } else if (name == "etag") {
        m_response.etag = value;
    } else if (name == "last-modified") {
        m_response.lastModified = value;
    } else if (name == "retry-after") {
        m_response.retryAfter = value;
    }
    return true;
}

bool DownloadAttempt::decide()
{
    // Later chunks, and held bytes handed over again, pass here without asking the sink twice.
    if (m_decided)
        return true;
    m_decided = true;
    long status = 0;
    curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &status);
    m_response.status = status;
    return m_sink.onResponse(m_response);
}

CurlTransfer::BodyAnswer DownloadAttempt::onBody(const char *data, size_t size)
{
    if (!decide())
        return BodyAnswer::Refused;
    return m_sink.onBodyBytes(data, size);
}

void DownloadAttempt::finished(CURLcode code)
{
    // An answer without a body, such as a 204, never reached onBody(), so the sink sees it here.
    // After a failed connect no header block is complete, and the sink hears only of the end.
    if (!m_decided && m_headerComplete)
        decide();
    long osErrno = 0;
    if (code != CURLE_OK)
        curl_easy_getinfo(easy(), CURLINFO_OS_ERRNO, &osErrno);
    m_sink.onAttemptFinished(code, int(osErrno), code == CURLE_OK ? QString() : describe(code), endedTooSlow(code));
}

void DownloadAttempt::abandoned()
{
    m_sink.onAttemptAbandoned();
}

void DownloadAttempt::poll(Clock::time_point now)
{
    // The sink may remove (and so destroy) this attempt here: nothing may follow the call.
    m_sink.onAttemptPoll(now);
}
