/*
 * Runs one API request as a curl transfer, gathers the answer in memory and posts it to the main
 * queue. The constructor sets up the easy handle; while bytes arrive, onHeaderLine() and onBody()
 * fill m_response. finished() then adds the status, the address and any error text, and moves
 * response, context and callback on to deliver(), so one object serves one request.
 */
#include "HttpCall.h"

#include "platform/MainQueue.h"

using namespace Qt::StringLiterals;

HttpCall::HttpCall(const HttpRequest &request, QPointer<QObject> context, bool guarded, HttpClient::Callback callback)
    : m_request(request)
    , m_context(std::move(context))
    , m_guarded(guarded)
    , m_callback(std::move(callback))
{
    m_response.url = request.url;
    configure(request.url, request.timeoutSeconds, request.headers, Redirects::SameOriginHttps);
    CURL *h = easy();
    if (!h)
        return;
    const QByteArray method = request.method.toUpper();
    // HEAD needs NOBODY: set as a custom verb, it would leave curl waiting for a body that never
    // comes.
    if (method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (method != "GET" && !method.isEmpty())
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m_request.method.constData());
    // Refuses an announced oversize body before it is read; onBody() catches the rest.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(qMax<qint64>(0, request.maxBodyBytes)));
}

bool HttpCall::onHeaderLine(const QByteArray &line)
{
    // Each response (100 Continue, the final one) starts with its status line; keep the last one's.
    if (line.startsWith("HTTP/")) {
        m_response.headers.clear();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true;
    // Lower case because HttpResponse::header() compares names exactly; of repeated headers it
    // returns the first.
    m_response.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    // A large answer grows in one piece instead of by doubling (a file list may be 256 MiB).
    if (m_response.headers.constLast().first == "content-length") {
        bool ok = false;
        const qint64 announced = m_response.headers.constLast().second.toLongLong(&ok);
        // The announced length must fit the limit, so a header alone cannot reserve more than
        // maxBodyBytes.
        if (ok && announced > 0 && announced <= m_request.maxBodyBytes && m_response.body.isEmpty())
            m_response.body.reserve(qsizetype(announced));
    }
    return true;
}

CurlTransfer::BodyAnswer HttpCall::onBody(const char *data, size_t size)
{
    const qint64 limit = qMax<qint64>(0, m_request.maxBodyBytes);
    // Asked before appending: with a limit of 100 and 90 bytes held, 10 more are taken and 11 are
    // refused whole.
    if (qint64(m_response.body.size()) + qint64(size) > limit) {
        m_tooLarge = true;
        return BodyAnswer::Refused;
    }
    m_response.body.append(data, qsizetype(size));
    return BodyAnswer::Taken;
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
    m_response.statusCode = int(status);
    if (effective)
        m_response.url = QUrl::fromEncoded(QByteArray(effective));
    // Size is asked first so that it gets its own text rather than curl's; the cut body is
    // dropped.
    if (m_tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        m_response.errorText = u"The answer is larger than %1 bytes"_s.arg(m_request.maxBodyBytes);
        m_response.body.clear();
    } else if (code != CURLE_OK) {
        m_response.errorText = describe(code);
    }
    HttpClient::noteAnswerComplete(m_request.url);
    deliver(std::move(m_response), std::move(m_context), m_guarded, std::move(m_callback));
}

void HttpCall::abandoned()
{
    // Shutting down: the GUI thread will not run this answer anyway.
}

void HttpCall::deliver(HttpResponse response, QPointer<QObject> context, bool guarded, HttpClient::Callback callback)
{
    if (!callback)
        return;
    MainQueue::async(
        [response = std::move(response), context = std::move(context), guarded, callback = std::move(callback)] {
            // Asked when the callback is due, not when it was queued: the QPointer turns null if
            // the context dies in between. Unguarded calls run without asking.
            if (guarded && !context)
                return;
            callback(response);
        });
}
