#include "CurlTransfer.h"

#include "platform/BuildSettings.h"

#include <atomic>

using namespace Qt::StringLiterals;

namespace {
// A redirect's own body is thrown away; a longer one is not a redirect worth following.
constexpr qint64 MaxRedirectBodyBytes = 64 * 1024;

int portOf(const QUrl &url)
{
    // An address without a port gets its scheme's default, so an https address with no port and
    // one with :443 count as the same.
    return url.port(url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 ? 443 : 80);
}

std::atomic<quint64> nextSerial{1};

// Only the scheme, host and port of an address go into a message (the rest may carry tokens).
QString originText(const QUrl &url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}
}

CurlTransfer::CurlTransfer()
    : m_easy(curl_easy_init())
    , m_serial(nextSerial.fetch_add(1, std::memory_order_relaxed))
    , m_lastActivity(Clock::now())
{
}

CurlTransfer::~CurlTransfer() = default;

void CurlTransfer::poll(Clock::time_point)
{
}

bool CurlTransfer::idleExpired(Clock::time_point now) const
{
    // A held body waits for this side, not for the server.
    return !m_bodyHeld && m_idleTimeout.count() > 0 && now - m_lastActivity > m_idleTimeout;
}

void CurlTransfer::resumeBody()
{
    if (!m_bodyHeld)
        return;
    m_bodyHeld = false;
    m_lastActivity = Clock::now();
    // libcurl may hand the held bytes over inside this call, and onBody() may hold them again.
    curl_easy_pause(m_easy.get(), CURLPAUSE_CONT);
}

void CurlTransfer::markIdleTimeout()
{
    m_idleMarked = true;
    m_errorOverride = u"No data received for %1 seconds (idle time-out)"_s.arg(double(m_idleTimeout.count()) / 1000.0);
}

void CurlTransfer::setLowSpeedLimit(int bytesPerSecond, int seconds)
{
    m_lowSpeedSet = bytesPerSecond > 0 && seconds > 0;
    curl_easy_setopt(m_easy.get(), CURLOPT_LOW_SPEED_LIMIT, long(m_lowSpeedSet ? bytesPerSecond : 0));
    curl_easy_setopt(m_easy.get(), CURLOPT_LOW_SPEED_TIME, long(m_lowSpeedSet ? seconds : 0));
}

bool CurlTransfer::endedTooSlow(CURLcode code) const
{
    if (code != CURLE_OPERATION_TIMEDOUT || m_idleMarked || !m_lowSpeedSet)
        return false;
    // Once the request went out the connect time-out no longer applies: only the low-speed
    // limit gives this code.
    curl_off_t pretransfer = 0;
    return curl_easy_getinfo(m_easy.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0;
}

void CurlTransfer::configure(const QUrl &url, int idleTimeoutSeconds,
                             const QList<QPair<QByteArray, QByteArray>> &headers, Redirects redirects)
{
    CURL *h = m_easy.get();
    m_url = url.toEncoded();
    m_origin = url;
    m_current = url;
    m_redirects = redirects;
    // Zero or a negative setting means 60 seconds, so the idle check is never switched off here.
    m_idleTimeout = std::chrono::seconds(idleTimeoutSeconds > 0 ? idleTimeoutSeconds : 60);
    m_lastActivity = Clock::now();

    curl_easy_setopt(h, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // Without this libcurl may use signals for its time-outs, which does not suit a worker thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Ending a transfer must not wait for a slow name lookup (bounded shutdown).
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // If libcurl followed redirects itself, refusalOf() would never be asked about the next
    // address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Only the connection phase has a limit of its own; the idle check in the engine covers
    // the rest, so a long but steady transfer never times out.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_idleTimeout.count()));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 128L * 1024L);
    const QByteArray agent = "torvane-downloader/" + BuildSettings::version().toUtf8();
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.constData());

    curl_slist *list = nullptr;
    for (const auto &header : headers) {
        const QByteArray line = header.first + ": " + header.second;
        // A failed append returns null and leaves the old list intact, so the list is replaced
        // only on success and never leaked.
        if (curl_slist *next = curl_slist_append(list, line.constData()))
            list = next;
    }
    // libcurl does not copy this list, so it has to live as long as the handle may use it.
    m_requestHeaders.reset(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlTransfer::headerCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlTransfer::writeCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
}

bool CurlTransfer::followRedirect(CURLcode &code)
{
    if (!m_redirectPending)
        return false;
    m_redirectPending = false;
    if (code != CURLE_OK)
        return false; // cut short: the failure stands
    char *target = nullptr;
    // With automatic following off, libcurl reports here where it would have gone, with a relative
    // Location already resolved against the current address. The string belongs to the handle, so
    // it is copied at once.
    curl_easy_getinfo(m_easy.get(), CURLINFO_REDIRECT_URL, &target);
    const QUrl next = target ? QUrl::fromEncoded(QByteArray(target), QUrl::StrictMode) : QUrl();
    if (!next.isValid() || next.isRelative() || next.host().isEmpty()) {
        m_errorOverride = u"The server redirected to an unusable address"_s;
        // The transfer itself ended with CURLE_OK, so the code has to be replaced for the refusal
        // to count as a failure.
        code = CURLE_URL_MALFORMAT;
        return false;
    }
    const QString refusal = refusalOf(next);
    if (!refusal.isEmpty()) {
        m_errorOverride = refusal;
        // refusalOf() tests the redirect count first, so the same test here picks the code that
        // matches its text.
        code = m_redirectsFollowed >= MaxRedirects ? CURLE_TOO_MANY_REDIRECTS : CURLE_UNSUPPORTED_PROTOCOL;
        return false;
    }
    ++m_redirectsFollowed;
    m_url = next.toEncoded();
    m_current = next;
    // The body limit holds for each redirect separately, so the count starts again.
    m_redirectBodyBytes = 0;
    m_inBlock = false;
    m_block.clear();
    m_errorBuffer[0] = '\0';
    m_lastActivity = Clock::now();
    // The request header fields (Range, If-Range among them) stay on the handle.
    curl_easy_setopt(m_easy.get(), CURLOPT_URL, m_url.constData());
    return true;
}

QString CurlTransfer::refusalOf(const QUrl &next) const
{
    const QString where = originText(next);
    // With a limit of 5, the fifth redirect still passes (4 followed so far) and the sixth is
    // refused.
    if (m_redirectsFollowed >= MaxRedirects)
        return u"More than %1 redirects; the last led to %2"_s.arg(MaxRedirects).arg(where);
    const QString scheme = next.scheme().toLower();
    const bool fromHttps = m_current.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0;
    switch (m_redirects) {
    case Redirects::SameOriginHttps:
        if (scheme != u"https"_s)
            return u"A redirect of an API call to %1 was refused: HTTPS only"_s.arg(where);
        // Compared with the first address, not the previous one, so a chain of redirects cannot
        // drift away from it step by step.
        if (next.host().compare(m_origin.host(), Qt::CaseInsensitive) != 0 || portOf(next) != portOf(m_origin))
            return u"A redirect of an API call to %1 was refused: another host"_s.arg(where);
        return {};
    case Redirects::AnyHostNoDowngrade:
        if (scheme != u"https"_s && scheme != u"http"_s)
            return u"A redirect to %1 was refused: not HTTP"_s.arg(where);
        // Measured from the address that just answered: after HTTP to HTTPS, a step back to HTTP
        // is refused although the first address was HTTP.
        if (fromHttps && scheme == u"http"_s)
            return u"A redirect from HTTPS to plain HTTP (%1) was refused"_s.arg(where);
        return {};
    }
    return {};
}

QString CurlTransfer::describe(CURLcode code) const
{
    // A text set here names the real cause, where libcurl's code may only say that a callback
    // stopped the transfer.
    if (!m_errorOverride.isEmpty())
        return m_errorOverride;
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    const QString detail = QString::fromUtf8(m_errorBuffer).trimmed();
    if (!detail.isEmpty())
        text += u": "_s + detail;
    return text;
}

bool CurlTransfer::headerLine(const QByteArray &line)
{
    // A block is held until its blank line: only then is it known to be a redirect (a 3xx
    // status with a Location), which the subclass never sees. Lines outside a block (trailers)
    // pass at once.
    if (line.startsWith("HTTP/")) {
        m_inBlock = true;
        m_blockHasLocation = false;
        m_redirectPending = false;
        m_block.clear();
    }
    if (!m_inBlock)
        return onHeaderLine(line);
    m_block.append(line);
    // Field names ignore case. The size test comes first because first(9) needs at least nine
    // bytes.
    if (line.size() > 9 && line.first(9).compare("location:", Qt::CaseInsensitive) == 0)
        m_blockHasLocation = true;
    if (line != "\r\n" && line != "\n")
        return true;
    m_inBlock = false;
    long status = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // Both signs are needed: a 304, or a 3xx without Location, goes to the subclass as a final
    // answer.
    if (status >= 300 && status <= 399 && m_blockHasLocation) {
        m_redirectPending = true;
        m_block.clear();
        return true;
    }
    const QList<QByteArray> lines = std::move(m_block);
    m_block.clear();
    for (const QByteArray &held : lines) {
        if (!onHeaderLine(held))
            return false;
    }
    return true;
}

size_t CurlTransfer::headerCallback(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    const size_t bytes = size * count;
    transfer->m_lastActivity = Clock::now();
    // Any count other than the one given makes libcurl abort the transfer.
    if (!transfer->headerLine(QByteArray(data, qsizetype(bytes))))
        return 0;
    return bytes;
}

size_t CurlTransfer::writeCallback(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    const size_t bytes = size * count;
    transfer->m_lastActivity = Clock::now();
    if (transfer->m_redirectPending) {
        transfer->m_redirectBodyBytes += qint64(bytes);
        if (transfer->m_redirectBodyBytes <= MaxRedirectBodyBytes)
            return bytes;
        transfer->m_errorOverride = u"A redirect's answer was longer than %1 bytes"_s.arg(MaxRedirectBodyBytes);
        return CURL_WRITEFUNC_ERROR;
    }
    switch (transfer->onBody(data, bytes)) {
    case BodyAnswer::Taken:
        return bytes;
    case BodyAnswer::Held:
        transfer->m_bodyHeld = true;
        return CURL_WRITEFUNC_PAUSE;
    case BodyAnswer::Refused:
        break;
    }
    return CURL_WRITEFUNC_ERROR;
}
