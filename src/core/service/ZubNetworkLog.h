#pragma once
#include <QString>
#include <QStringList>

struct HttpRequest;
struct HttpResponse;

// The request log block and the texts of the error lines.
class ZubNetworkLog
{
public:
    // Five lines: rule, "[Request]: ...", "[Parameters]: ...", "[Response]: ...", rule.
    // `request` may be null (no request behind the answer).
    static QStringList block(const HttpRequest *request, const HttpResponse &response);
    // One line describing the response: URL, status, headers (credentials masked), body size.
    static QString describe(const HttpResponse &response);
    // Why the HTTP exchange failed, or empty when transport and status are fine.
    static QString failureText(const HttpResponse &response);
    static QString rule();
};
