#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// What came back for one HttpRequest. A transport failure (no connection, time-out, TLS,
// body too large) leaves errorText set; statusCode is 0 when no status line arrived.
struct HttpResponse
{
    QUrl url; // the address finally answered (after redirects)
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    QString errorText; // empty when the transfer itself succeeded

    bool transportOk() const { return errorText.isEmpty(); }
    bool statusOk() const { return statusCode >= 200 && statusCode <= 299; }
    QByteArray header(const QByteArray &lowerName) const
    {
        for (const auto &h : headers)
            if (h.first == lowerName)
                return h.second;
        return {};
    }
};
