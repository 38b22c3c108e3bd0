#pragma once
#include "CurlTransfer.h"
#include "HttpClient.h"

#include <QPointer>

// One API call on the engine: the answer is collected in memory (bounded by maxBodyBytes) and
// handed to the GUI thread.
class HttpCall final : public CurlTransfer
{
public:
    HttpCall(const HttpRequest &request, QPointer<QObject> context, bool guarded,
             HttpClient::Callback callback);

    void finished(CURLcode code) override;
    void abandoned() override;

    // Hands `response` to the GUI thread, unless a guarded context has gone by then.
    static void deliver(HttpResponse response, QPointer<QObject> context, bool guarded,
                        HttpClient::Callback callback);

protected:
    bool onHeaderLine(const QByteArray &line) override;
    bool onBody(const char *data, size_t size) override;

private:
    HttpRequest request_;
    QPointer<QObject> context_;
    bool guarded_;
    HttpClient::Callback callback_;
    HttpResponse response_;
    bool tooLarge_ = false;
};
