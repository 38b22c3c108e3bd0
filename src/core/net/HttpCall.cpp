#include "HttpCall.h"

#include "platform/MainQueue.h"

using namespace Qt::Literals::StringLiterals;

HttpCall::HttpCall(const HttpRequest &request, QPointer<QObject> context, bool guarded,
                   HttpClient::Callback callback)
    : request_(request)
    , context_(std::move(context))
    , guarded_(guarded)
    , callback_(std::move(callback))
{
    response_.url = request.url;
    configure(request.url, request.timeoutSeconds, request.headers, Redirects::SameOriginHttps);
    CURL *h = easy();
    if (!h)
        return;
    const QByteArray method = request.method.toUpper();
    if (method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (method != "GET" && !method.isEmpty())
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request_.method.constData());
    // Refuses an announced oversize body before it is read; onBody() catches the rest.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(qMax<qint64>(0, request.maxBodyBytes)));
}

bool HttpCall::onHeaderLine(const QByteArray &line)
{
    // Each response (100 Continue, the final one) starts with its status line; keep the last one's.
    if (line.startsWith("HTTP/")) {
        response_.headers.clear();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true;
    response_.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    // A large answer grows in one piece instead of by doubling (a file list may be 256 MiB).
    if (response_.headers.constLast().first == "content-length") {
        bool ok = false;
        const qint64 announced = response_.headers.constLast().second.toLongLong(&ok);
        if (ok && announced > 0 && announced <= request_.maxBodyBytes && response_.body.isEmpty())
            response_.body.reserve(qsizetype(announced));
    }
    return true;
}

bool HttpCall::onBody(const char *data, size_t size)
{
    const qint64 limit = qMax<qint64>(0, request_.maxBodyBytes);
    if (qint64(response_.body.size()) + qint64(size) > limit) {
        tooLarge_ = true;
        return false;
    }
    response_.body.append(data, qsizetype(size));
    return true;
}

void HttpCall::finished(CURLcode code)
{
    CURL *h = easy();
    long status = 0;
    char *effective = nullptr;
    if (h) {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    }
    response_.statusCode = int(status);
    if (effective)
        response_.url = QUrl::fromEncoded(QByteArray(effective));
    if (tooLarge_ || code == CURLE_FILESIZE_EXCEEDED) {
        response_.errorText = u"The answer is larger than %1 bytes"_s.arg(request_.maxBodyBytes);
        response_.body.clear();
    } else if (code != CURLE_OK) {
        response_.errorText = describe(code);
    }
    HttpClient::noteAnswerComplete(request_.url);
    deliver(std::move(response_), std::move(context_), guarded_, std::move(callback_));
}

void HttpCall::abandoned()
{
    // Shutting down: the GUI thread will not run this answer anyway.
}

void HttpCall::deliver(HttpResponse response, QPointer<QObject> context, bool guarded,
                       HttpClient::Callback callback)
{
    if (!callback)
        return;
    MainQueue::async([response = std::move(response), context = std::move(context), guarded,
                      callback = std::move(callback)] {
        if (guarded && !context)
            return;
        callback(response);
    });
}
