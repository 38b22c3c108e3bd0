#pragma once
#include "CurlTransfer.h"
#include "DownloadSession.h"

// One HTTP request for a file body. It reads the final response's header block and hands the
// decision and the bytes to its sink; the engine owns it while it runs.
class DownloadAttempt final : public CurlTransfer
{
public:
    struct Response
    {
        long status = 0;
        qint64 contentLength = -1;
        QByteArray contentRange;
        QByteArray etag;
        QByteArray lastModified;
        QByteArray retryAfter;
    };

    // Worker thread. The sink outlives the attempt (it removes the attempt before it goes).
    class Sink
    {
    public:
        virtual ~Sink() = default;
        // Once per attempt, before the first body byte (or at the end when there is no body).
        // False aborts the transfer.
        virtual bool onResponse(const Response &response) = 0;
        // Held: the transfer pauses until the sink has the engine call resumeBody().
        virtual BodyAnswer onBodyBytes(const char *data, size_t size) = 0;
        // osErrno: the socket's errno as libcurl saw it (0 when none); tooSlow: the low-speed
        // limit ended it.
        virtual void onAttemptFinished(CURLcode code, int osErrno, const QString &errorText, bool tooSlow) = 0;
        virtual void onAttemptPoll(Clock::time_point now) = 0;
        virtual void onAttemptAbandoned() = 0;
    };

    DownloadAttempt(Sink &sink, const QUrl &url, int idleTimeoutSeconds, const TransferBounds &bounds,
                    const QList<QPair<QByteArray, QByteArray>> &headers);

    void finished(CURLcode code) override;
    void abandoned() override;
    void poll(Clock::time_point now) override;

protected:
    bool onHeaderLine(const QByteArray &line) override;
    BodyAnswer onBody(const char *data, size_t size) override;

private:
    bool decide();

    Sink &m_sink;
    Response m_response;
    bool m_headerComplete = false;
    bool m_decided = false;
};
