#include "CurlTransfer.h"

#include "platform/BuildSettings.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// A redirect's own body is thrown away; a longer one is not a redirect worth following.
constexpr qint64 MaxRedirectBodyBytes = 64 * 1024;

int portOf(const QUrl &url)
{
    return url.port(url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// Only the scheme, host and port of an address go into a message (the rest may carry tokens).
QString originText(const QUrl &url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}
}

CurlTransfer::CurlTransfer()
    : easy_(curl_easy_init())
    , lastActivity_(Clock::now())
{
}

CurlTransfer::~CurlTransfer() = default;

void CurlTransfer::poll(Clock::time_point) {}

bool CurlTransfer::idleExpired(Clock::time_point now) const
{
    return idleTimeout_.count() > 0 && now - lastActivity_ > idleTimeout_;
}

void CurlTransfer::markIdleTimeout()
{
    errorOverride_ = u"No data received for %1 seconds (idle time-out)"_s
                         .arg(double(idleTimeout_.count()) / 1000.0);
}

void CurlTransfer::configure(const QUrl &url, int idleTimeoutSeconds,
                             const QList<QPair<QByteArray, QByteArray>> &headers, Redirects redirects)
{
    CURL *h = easy_.get();
    url_ = url.toEncoded();
    origin_ = url;
    current_ = url;
    redirects_ = redirects;
    idleTimeout_ = std::chrono::seconds(idleTimeoutSeconds > 0 ? idleTimeoutSeconds : 60);
    lastActivity_ = Clock::now();

    curl_easy_setopt(h, CURLOPT_URL, url_.constData());
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Ending a transfer must not wait for a slow name lookup (bounded shutdown).
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Only the connection phase has a limit of its own; the idle check in the engine covers
    // the rest, so a long but steady transfer never times out.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(idleTimeout_.count()));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 128L * 1024L);
    const QByteArray agent = "torvane-downloader/" + BuildSettings::version().toUtf8();
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.constData());

    curl_slist *list = nullptr;
    for (const auto &header : headers) {
        const QByteArray line = header.first + ": " + header.second;
        if (curl_slist *next = curl_slist_append(list, line.constData()))
            list = next;
    }
    requestHeaders_.reset(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlTransfer::headerCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlTransfer::writeCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
}

bool CurlTransfer::followRedirect(CURLcode &code)
{
    if (!redirectPending_)
        return false;
    redirectPending_ = false;
    if (code != CURLE_OK)
        return false; // cut short: the failure stands
    char *target = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &target);
    const QUrl next = target ? QUrl::fromEncoded(QByteArray(target), QUrl::StrictMode) : QUrl();
    if (!next.isValid() || next.isRelative() || next.host().isEmpty()) {
        errorOverride_ = u"The server redirected to an unusable address"_s;
        code = CURLE_URL_MALFORMAT;
        return false;
    }
    const QString refusal = refusalOf(next);
    if (!refusal.isEmpty()) {
        errorOverride_ = refusal;
        code = redirectsFollowed_ >= MaxRedirects ? CURLE_TOO_MANY_REDIRECTS : CURLE_UNSUPPORTED_PROTOCOL;
        return false;
    }
    ++redirectsFollowed_;
    url_ = next.toEncoded();
    current_ = next;
    redirectBodyBytes_ = 0;
    inBlock_ = false;
    block_.clear();
    errorBuffer_[0] = '\0';
    lastActivity_ = Clock::now();
    // The request header fields (Range, If-Range among them) stay on the handle.
    curl_easy_setopt(easy_.get(), CURLOPT_URL, url_.constData());
    return true;
}

QString CurlTransfer::refusalOf(const QUrl &next) const
{
    const QString where = originText(next);
    if (redirectsFollowed_ >= MaxRedirects)
        return u"More than %1 redirects; the last led to %2"_s.arg(MaxRedirects).arg(where);
    const QString scheme = next.scheme().toLower();
    const bool fromHttps = current_.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0;
    switch (redirects_) {
    case Redirects::SameOriginHttps:
        if (scheme != u"https"_s)
            return u"A redirect of an API call to %1 was refused: HTTPS only"_s.arg(where);
        if (next.host().compare(origin_.host(), Qt::CaseInsensitive) != 0 || portOf(next) != portOf(origin_))
            return u"A redirect of an API call to %1 was refused: another host"_s.arg(where);
        return {};
    case Redirects::AnyHostNoDowngrade:
        if (scheme != u"https"_s && scheme != u"http"_s)
            return u"A redirect to %1 was refused: not HTTP"_s.arg(where);
        if (fromHttps && scheme == u"http"_s)
            return u"A redirect from HTTPS to plain HTTP (%1) was refused"_s.arg(where);
        return {};
    }
    return {};
}

QString CurlTransfer::describe(CURLcode code) const
{
    if (!errorOverride_.isEmpty())
        return errorOverride_;
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    const QString detail = QString::fromUtf8(errorBuffer_).trimmed();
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
        inBlock_ = true;
        blockHasLocation_ = false;
        redirectPending_ = false;
        block_.clear();
    }
    if (!inBlock_)
        return onHeaderLine(line);
    block_.append(line);
    if (line.size() > 9 && line.first(9).compare("location:", Qt::CaseInsensitive) == 0)
        blockHasLocation_ = true;
    if (line != "\r\n" && line != "\n")
        return true;
    inBlock_ = false;
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status <= 399 && blockHasLocation_) {
        redirectPending_ = true;
        block_.clear();
        return true;
    }
    const QList<QByteArray> lines = std::move(block_);
    block_.clear();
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
    transfer->lastActivity_ = Clock::now();
    if (!transfer->headerLine(QByteArray(data, qsizetype(bytes))))
        return 0;
    return bytes;
}

size_t CurlTransfer::writeCallback(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    const size_t bytes = size * count;
    transfer->lastActivity_ = Clock::now();
    if (transfer->redirectPending_) {
        transfer->redirectBodyBytes_ += qint64(bytes);
        if (transfer->redirectBodyBytes_ <= MaxRedirectBodyBytes)
            return bytes;
        transfer->errorOverride_ = u"A redirect's answer was longer than %1 bytes"_s.arg(MaxRedirectBodyBytes);
        return CURL_WRITEFUNC_ERROR;
    }
    if (!transfer->onBody(data, bytes))
        return CURL_WRITEFUNC_ERROR;
    return bytes;
}
