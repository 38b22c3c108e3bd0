#include "CurlTransfer.h"

#include "CaBundle.h"

#include "platform/BuildSettings.h"

using namespace Qt::Literals::StringLiterals;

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
                             const QList<QPair<QByteArray, QByteArray>> &headers)
{
    CURL *h = easy_.get();
    url_ = url.toEncoded();
    idleTimeout_ = std::chrono::seconds(idleTimeoutSeconds > 0 ? idleTimeoutSeconds : 60);
    lastActivity_ = Clock::now();

    curl_easy_setopt(h, CURLOPT_URL, url_.constData());
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Ending a transfer must not wait for a slow name lookup (bounded shutdown).
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Only the connection phase has a limit of its own; the idle check in the engine covers
    // the rest, so a long but steady transfer never times out.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(idleTimeout_.count()));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 128L * 1024L);
    const QByteArray agent = "torvane-downloader/" + BuildSettings::version().toUtf8();
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.constData());
    CaBundle::apply(h);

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

size_t CurlTransfer::headerCallback(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    const size_t bytes = size * count;
    transfer->lastActivity_ = Clock::now();
    if (!transfer->onHeaderLine(QByteArray(data, qsizetype(bytes))))
        return 0;
    return bytes;
}

size_t CurlTransfer::writeCallback(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    const size_t bytes = size * count;
    transfer->lastActivity_ = Clock::now();
    if (!transfer->onBody(data, bytes))
        return CURL_WRITEFUNC_ERROR;
    return bytes;
}
