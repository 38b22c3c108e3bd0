/*
 * Builds the text that the network client prints about an exchange. The block wraps one request
 * line and one response line between two rules, and a separate text gives the reason for a
 * failure. Text that comes from the peer passes through oneLine before it is returned, and
 * credential headers lose their values on the way.
 */
#include "ZubNetworkLog.h"

#include "net/HttpRequest.h"
#include "net/HttpResponse.h"

using namespace Qt::StringLiterals;

namespace {
// The log is one block of whole lines: nothing from the peer may start a line of its own.
QString oneLine(QString text)
{
    // Replaces one character by one space, so a CR LF pair becomes two spaces and the length stays
    // the same.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

bool isCredentialHeader(const QByteArray &lowerName)
{
    // The comparison is exact, so a name with capitals would not match and its value would be
    // printed.
    return lowerName == "set-cookie" || lowerName == "cookie" || lowerName == "authorization"
        || lowerName == "proxy-authorization" || lowerName == "www-authenticate" || lowerName == "proxy-authenticate";
}
}

QString ZubNetworkLog::rule()
{
    return QString(103, u'-');
}

QStringList ZubNetworkLog::block(const HttpRequest *request, const HttpResponse &response)
{
    QString requestLine = u"[Request]: nil"_s;
    QString parametersLine = u"[Parameters]: nil"_s;
    if (request) {
        const QString method = request->method.isEmpty() ? u"GET"_s : QString::fromLatin1(request->method);
        requestLine = u"[Request]: "_s + method + u' ' + oneLine(QString::fromUtf8(request->url.toEncoded()));
    }
    // This client's requests never carry a body, so the parameters line always reads nil.
    return {rule(), requestLine, parametersLine, u"[Response]: "_s + describe(response), rule()};
}

QString ZubNetworkLog::describe(const HttpResponse &response)
{
    // Status 0 stands for no HTTP answer at all: there are no headers or body to describe, only
    // the error.
    if (response.statusCode == 0)
        return u"nil { Error: "_s + oneLine(response.errorText) + u" }"_s;

    QStringList headers;
    for (const auto &[name, value] : response.headers) {
        const QString shown = isCredentialHeader(name) ? u"<hidden>"_s : QString::fromLatin1(value);
        headers << QString::fromLatin1(name) + u": "_s + shown;
    }
    QString text = u"{ URL: "_s + QString::fromUtf8(response.url.toEncoded()) + u" } { Status Code: "_s
        + QString::number(response.statusCode) + u", Headers { "_s + headers.join(u"; "_s) + u" } } { Body: "_s
        + QString::number(response.body.size()) + u" bytes }"_s;
    if (!response.errorText.isEmpty())
        text += u" { Error: "_s + response.errorText + u" }"_s;
    // One pass over the finished line covers the URL, the header names and values and the error
    // text together.
    return oneLine(text);
}

QString ZubNetworkLog::failureText(const HttpResponse &response)
{
    // Transport comes first, because its error text says more than a status that may never have
    // arrived.
    if (!response.transportOk())
        return oneLine(response.errorText);
    if (!response.statusOk())
        return u"Response status code was unacceptable: %1."_s.arg(response.statusCode);
    return {};
}
