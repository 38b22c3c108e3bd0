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

    // Where a redirect may lead. Redirects are followed here, by hand, so the subclass sees only
    // the final answer's headers and body.
    enum class Redirects {
        SameOriginHttps,    // API calls: HTTPS on the host and port first asked only
        AnyHostNoDowngrade, // file bodies: any host (content networks), never HTTPS to HTTP
    };
    static constexpr int MaxRedirects = 5;

    // What onBody() did with the bytes it was given.
    enum class BodyAnswer {
        Taken,
        Held,    // not taken now: the transfer pauses until resumeBody(), then gets them again
        Refused, // the transfer ends (libcurl reports CURLE_WRITE_ERROR)
    };

    CurlTransfer();
    virtual ~CurlTransfer();
    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;

    CURL *easy() const { return m_easy.get(); }
    // Unique in the process, never reused: names a transfer in a command posted from another
    // thread, which finds it again only while the engine still runs it.
    quint64 serial() const { return m_serial; }

    // Engine thread: a body held by onBody() comes again. The time held counts for no limit.
    void resumeBody();
    bool isBodyHeld() const { return m_bodyHeld; }

    // The handle has already left the multi handle when these run.
    virtual void finished(CURLcode code) = 0;
    // The engine stops: end without reporting to anyone.
    virtual void abandoned() = 0;
    // Called after every round of the engine loop while the transfer runs.
    virtual void poll(Clock::time_point now);

    // Engine, after the handle left the multi handle and before finished(): true when the
    // answer was a redirect this transfer follows; the handle then asks the next address and
    // goes back in. A refused redirect turns `code` into a failure that describe() explains.
    bool followRedirect(CURLcode &code);

    bool idleExpired(Clock::time_point now) const;
    // Makes the next finished() describe an idle time-out.
    void markIdleTimeout();
    // A CURLE_OPERATION_TIMEDOUT of libcurl's low-speed limit, not of the connection phase or
    // the engine's idle check.
    bool endedTooSlow(CURLcode code) const;

protected:
    // Sets the options shared by every transfer: address, idle time-out, protocols, callbacks
    // (the engine adds TLS trust). `headers` are extra request header fields, sent again to
    // every address a redirect leads to.
    void configure(const QUrl &url, int idleTimeoutSeconds, const QList<QPair<QByteArray, QByteArray>> &headers,
                   Redirects redirects);
    // libcurl's low-speed limit (its check passes over time a transfer is held paused).
    void setLowSpeedLimit(int bytesPerSecond, int seconds);
    // A readable text for a failed transfer: libcurl's message and its error buffer.
    QString describe(CURLcode code) const;

    // One header line of a response, with its line end (1xx answers give several blocks; a
    // followed redirect gives none).
    virtual bool onHeaderLine(const QByteArray &line) = 0;
    // Body bytes.
    virtual BodyAnswer onBody(const char *data, size_t size) = 0;

private:
    bool headerLine(const QByteArray &line);
    QString refusalOf(const QUrl &next) const;

    static size_t headerCallback(char *data, size_t size, size_t count, void *self);
    static size_t writeCallback(char *data, size_t size, size_t count, void *self);

    CurlEasyPtr m_easy;
    const quint64 m_serial;
    bool m_bodyHeld = false;
    CurlSlistPtr m_requestHeaders;
    QByteArray m_url;
    QUrl m_origin;  // the address first asked
    QUrl m_current; // the address of the answer now arriving
    Redirects m_redirects = Redirects::SameOriginHttps;
    int m_redirectsFollowed = 0;
    // The header block now arriving, held back until its end tells whether it is a redirect.
    QList<QByteArray> m_block;
    bool m_inBlock = false;
    bool m_blockHasLocation = false;
    bool m_redirectPending = false; // the final block was a redirect: its body is not the answer
    qint64 m_redirectBodyBytes = 0;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    QString m_errorOverride;
    bool m_idleMarked = false;
    bool m_lowSpeedSet = false;
    Clock::time_point m_lastActivity;
    std::chrono::milliseconds m_idleTimeout{60000};
};
