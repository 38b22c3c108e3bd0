#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// A prepared HTTP request: a plain value that the libcurl engine sends.
struct HttpRequest
{
    enum class CachePolicy {
        ProtocolDefault = 0
    };

    QUrl url;
    QByteArray method = QByteArrayLiteral("GET");
    CachePolicy cachePolicy = CachePolicy::ProtocolDefault;
    // Idle time-out: no connection within this time, or this long without a byte, fails the call.
    // API calls only, as is maxBodyBytes: a download task takes the session's idle time-out and
    // has no body limit.
    int timeoutSeconds = 60;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Bodies larger than this are a failure (an API answer is small; a hostile one is not).
    static constexpr qint64 defaultMaxBodyBytes = 16 * 1024 * 1024;
    qint64 maxBodyBytes = defaultMaxBodyBytes;
};
