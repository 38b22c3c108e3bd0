#include "ZubNetworkLog.h"

#include "net/HttpRequest.h"
#include "net/HttpResponse.h"

namespace {
// The log is one block of whole lines: nothing from the peer may start a line of its own.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

bool isCredentialHeader(const QByteArray &lowerName)
{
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
    QString requestLine = QStringLiteral("[Request]: nil");
    QString parametersLine = QStringLiteral("[Parameters]: nil");
    if (request) {
        const QString method = request->method.isEmpty() ? QStringLiteral("GET") : QString::fromLatin1(request->method);
        requestLine = QStringLiteral("[Request]: ") + method + u' '
            + oneLine(QString::fromUtf8(request->url.toEncoded()));
    }
    // This client's requests never carry a body, so the parameters line always reads nil.
    return {rule(), requestLine, parametersLine, QStringLiteral("[Response]: ") + describe(response), rule()};
}

QString ZubNetworkLog::describe(const HttpResponse &response)
{
    if (response.statusCode == 0)
        return QStringLiteral("nil { Error: ") + oneLine(response.errorText) + QStringLiteral(" }");

    QStringList headers;
    for (const auto &[name, value] : response.headers) {
        const QString shown = isCredentialHeader(name) ? QStringLiteral("<hidden>") : QString::fromLatin1(value);
        headers << QString::fromLatin1(name) + QStringLiteral(": ") + shown;
    }
    QString text = QStringLiteral("{ URL: ") + QString::fromUtf8(response.url.toEncoded())
        + QStringLiteral(" } { Status Code: ") + QString::number(response.statusCode) + QStringLiteral(", Headers { ")
        + headers.join(QStringLiteral("; ")) + QStringLiteral(" } } { Body: ") + QString::number(response.body.size())
        + QStringLiteral(" bytes }");
    if (!response.errorText.isEmpty())
        text += QStringLiteral(" { Error: ") + response.errorText + QStringLiteral(" }");
    return oneLine(text);
}

QString ZubNetworkLog::failureText(const HttpResponse &response)
{
    if (!response.transportOk())
        return oneLine(response.errorText);
    if (!response.statusOk())
        return QStringLiteral("Response status code was unacceptable: %1.").arg(response.statusCode);
    return {};
}
