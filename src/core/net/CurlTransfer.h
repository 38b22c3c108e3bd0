#pragma once
#include "CurlHandles.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

// One easy handle run by CurlEngine. libcurl keeps pointers to this object (callbacks' user
// data, the error buffer), so it never moves: it is created on the heap and stays put until the
// engine has removed its handle. Everything here runs on the engine's worker thread.
class CurlTransfer
{
public:
    using Clock = std::chrono::steady_clock;

    CurlTransfer();
    virtual ~CurlTransfer();
    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;

    CURL *easy() const { return easy_.get(); }

    // The handle has already left the multi handle when these run.
    virtual void finished(CURLcode code) = 0;
    // The engine stops: end without reporting to anyone.
    virtual void abandoned() = 0;
    // Called after every round of the engine loop while the transfer runs.
    virtual void poll(Clock::time_point now);

    bool idleExpired(Clock::time_point now) const;
    // Makes the next finished() describe an idle time-out.
    void markIdleTimeout();

protected:
    // Sets the options shared by every transfer: address, idle time-out, protocols, TLS trust,
    // redirects, callbacks. `headers` are extra request header fields.
    void configure(const QUrl &url, int idleTimeoutSeconds,
                   const QList<QPair<QByteArray, QByteArray>> &headers);
    // A readable text for a failed transfer: libcurl's message and its error buffer.
    QString describe(CURLcode code) const;
    void overrideErrorText(const QString &text) { errorOverride_ = text; }

    // One header line of a response, with its line end (redirects and 1xx give several blocks).
    virtual bool onHeaderLine(const QByteArray &line) = 0;
    // Body bytes; false aborts the transfer (libcurl then reports CURLE_WRITE_ERROR).
    virtual bool onBody(const char *data, size_t size) = 0;

private:
    static size_t headerCallback(char *data, size_t size, size_t count, void *self);
    static size_t writeCallback(char *data, size_t size, size_t count, void *self);

    CurlEasyPtr easy_;
    CurlSlistPtr requestHeaders_;
    QByteArray url_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    QString errorOverride_;
    Clock::time_point lastActivity_;
    std::chrono::milliseconds idleTimeout_{60000};
};
