#pragma once
#include "CurlTransfer.h"
#include "HttpClient.h"

#include <QPointer>

// One API call on the engine: the answer is collected in memory (bounded by maxBodyBytes) and
// handed to the GUI thread.
class HttpCall final : public CurlTransfer
{
public:
    HttpCall(const HttpRequest &request, QPointer<QObject> context, bool guarded, HttpClient::Callback callback);

    void finished(CURLcode code) override;
    void abandoned() override;

    // Hands `response` to the GUI thread, unless a guarded context has gone by then.
    static void deliver(HttpResponse response, QPointer<QObject> context, bool guarded, HttpClient::Callback callback);

protected:
    bool onHeaderLine(const QByteArray &line) override;
    BodyAnswer onBody(const char *data, size_t size) override;

private:
    HttpRequest m_request;
    QPointer<QObject> m_context;
    bool m_guarded;
    HttpClient::Callback m_callback;
    HttpResponse m_response;
    bool m_tooLarge = false;
};
