/*
 * Builds signed GET requests, sends them once the shared configuration is ready, and turns the
 * answers into callbacks. Ordinary calls go from request through makeRequest and send to
 * handleAnswer, which parses the body where the response arrives. File lists share the signing and
 * failure check but are parsed on a pool thread and finished on the main queue, where result codes
 * decide between records, logout and an alert. A callback given no value means that the call
 * brought no usable result.
 */
#include "ZubNetwork.h"

#include "FileListAnswer.h"
#include "ZubNetworkConfig.h"
#include "ZubNetworkLog.h"
#include "display/Alerts.h"
#include "net/HttpClient.h"
#include "net/HttpResponse.h"
#include "platform/BuildSettings.h"
#include "platform/LineOutput.h"
#include "platform/MainQueue.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {
ZubNetwork::LogoutHandler &logoutHandler()
{
    // One handler for the whole process, created on first use; setLogoutHandler and
    // handleFileListResult both reach it through this function.
    static ZubNetwork::LogoutHandler handler;
    return handler;
}

HttpRequest plainRequest(const QUrl &url)
{
    HttpRequest request;
    request.url = url;
    request.method = QByteArrayLiteral("GET");
    request.cachePolicy = HttpRequest::CachePolicy::ProtocolDefault;
    request.timeoutSeconds = 60;
    return request;
}

QString encodeComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}

std::optional<QJsonValue> ZubNetwork::readJson(const QByteArray &body, QString *error)
{
    // QJsonDocument takes only arrays and objects. Any other top-level value is read as the only
    // element of an array around it; an array or object (every large answer) is read in place,
    // without a copy of the body.
    qsizetype first = 0;
    // The blanks are skipped only to find the first character; the body is parsed from its start,
    // so the reported offsets count them.
    while (first < body.size()
           && (body[first] == ' ' || body[first] == '\t' || body[first] == '\n' || body[first] == '\r'))
        ++first;
    // A body of 5 is parsed as [5] and gives 5, while "1,2" becomes [1,2] and is refused below for
    // its two elements. An empty body becomes [] and is reported as empty.
    const bool container = first < body.size() && (body[first] == '{' || body[first] == '[');
    QJsonParseError parseError;
    const QJsonDocument document = container ? QJsonDocument::fromJson(body, &parseError)
                                             : QJsonDocument::fromJson(QByteArray('[' + body + ']'), &parseError);
    // The added bracket shifts each offset by one, which is taken off again for the message; qMax
    // keeps an error at the bracket itself from showing as -1.
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString() + u" at offset "_s
            + QString::number(container ? parseError.offset : qMax(0, parseError.offset - 1));
        return std::nullopt;
    }
    if (container)
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    const QJsonArray wrapper = document.array();
    if (wrapper.size() != 1) {
        *error = wrapper.isEmpty() ? u"empty body"_s : u"more than one JSON value"_s;
        return std::nullopt;
    }
    return wrapper.first();
}

QString ZubNetwork::md5Hex(const QString &text)
{
    // An empty text gives an empty string, not the digest of zero bytes.
    if (text.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ZubNetwork::timestamp(const QDateTime &localTime)
{
    // A fresh formatter per request, as the server expects the machine's own clock and zone.
    return QLocale(QLocale::Korean, QLocale::SouthKorea).toString(localTime, u"yyyyMMddHHmmss"_s);
}

QString ZubNetwork::plainText(const QVariant &value)
{
    // Booleans are spelled out here because QVariant would write "true" and "false". Doubles use
    // the fewest digits that read back as the same value, so 0.5 stays "0.5".
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? u"1"_s : u"0"_s;
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return value.toString();
    }
}

QString ZubNetwork::encodeQuery(const QVariantMap &items)
{
    // QVariantMap iterates in key order, so the same items give the same query. For a = "x y" and
    // b = true the result is a=x%20y&b=1.
    QStringList pairs;
    pairs.reserve(items.size());
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        pairs << encodeComponent(it.key()) + u'=' + encodeComponent(plainText(it.value()));
    QString query = pairs.join(u'&');
    // Already encoded above; kept so that a "+" can never reach the server as a space.
    query.replace(u'+', u"%2B"_s);
    return query;
}

HttpRequest ZubNetwork::makeRequest(const QUrl &url, const std::optional<QVariantMap> &params)
{
    if (!url.isValid())
        return plainRequest(url);

    // Later inserts replace earlier ones: a caller's parameter overrides a common one of the same
    // name, and the two signing items added below override both.
    QVariantMap items = ZubNetworkConfig::shared().commonParameters();
    if (params)
        for (auto it = params->cbegin(); it != params->cend(); ++it)
            items.insert(it.key(), it.value());
    // With nothing to send, the request goes out without a query and without the signing items.
    if (items.isEmpty())
        return plainRequest(url);

    const QString vSt = timestamp(QDateTime::currentDateTime());
    // The digest is taken over the signing key followed by this very string, so both items must
    // come from one timestamp; reading the clock twice could give a pair that does not match.
    items.insert(u"vSt"_s, vSt);
    items.insert(u"vMd"_s, md5Hex(BuildSettings::signingKey() + vSt));

    QUrl signedUrl = url;
    // Replaces any query the URL already had. The items are percent-encoded beforehand, as strict
    // mode does not repair a malformed query.
    signedUrl.setQuery(encodeQuery(items), QUrl::StrictMode);
    return plainRequest(signedUrl.isValid() ? signedUrl : url);
}

void ZubNetwork::request(const QUrl &url, const std::optional<QVariantMap> &params, QObject *context, Callback callback,
                         NonObjectAnswer nonObject)
{
    // Built only once the common parameters are known: at launch they wait for the device
    // identifier.
    ZubNetworkConfig::shared().whenReady(context, [url, params, context, callback = std::move(callback), nonObject] {
        send(makeRequest(url, params), context, callback, nonObject);
    });
}

void ZubNetwork::send(const HttpRequest &request, QObject *context, Callback callback, NonObjectAnswer nonObject)
{
    // Sends the request as it stands, adding no parameters or signature. The copy in the closure
    // is needed later, when the log block is printed with the answer.
    HttpClient::send(request, context,
                     [request, callback = std::move(callback), nonObject](const HttpResponse &response) {
                         handleAnswer(request, response, callback, nonObject);
                     });
}

bool ZubNetwork::logAndCheckFailure(const HttpRequest &request, const HttpResponse &response)
{
    // Returns true when the call failed, after printing the reason; callers must then report no
    // value and leave the body unread.
    if (ZubNetworkConfig::shared().isLogEnabled())
        LineOutput::printBlock(ZubNetworkLog::block(&request, response));
    // Printed even with logging off: a failed call must always leave a trace.
    const QString failure = ZubNetworkLog::failureText(response);
    if (failure.isEmpty())
        return false;
    LineOutput::printLine(failure);
    return true;
}

void ZubNetwork::handleAnswer(const HttpRequest &request, const HttpResponse &response, const Callback &callback,
                              NonObjectAnswer nonObject)
{
    // The order matters: transport failures are settled before the body is parsed, so a failed
    // call is not also reported as bad JSON.
    if (logAndCheckFailure(request, response)) {
        if (callback)
            callback(std::nullopt);
        return;
    }

    QString jsonError;
    const std::optional<QJsonValue> json = readJson(response.body, &jsonError);
    if (!json) {
        LineOutput::printLine(u"error : "_s + jsonError);
        if (callback)
            callback(std::nullopt);
        return;
    }

    // An answer that is JSON but no object is dropped without a callback, unless the caller
    // waits on every answer (it would wait forever).
    const std::optional<ZubNetworkResult> result = ZubNetworkResult::decode(*json);
    if (!result) {
        if (nonObject == NonObjectAnswer::Failure && callback) {
            LineOutput::printLine(u"error : the answer is not a JSON object"_s);
            callback(std::nullopt);
        }
        return;
    }
    if (callback)
        callback(result);
}

void ZubNetwork::setLogoutHandler(LogoutHandler handler)
{
    // Replaces the handler set before; it is looked up when a "017" answer is handled, so a change
    // also applies to requests already under way.
    logoutHandler() = std::move(handler);
}

void ZubNetwork::requestFileList(const QUrl &url, const QVariantMap &params, QObject *context,
                                 FileListCallback callback)
{
    ZubNetworkConfig::shared().whenReady(context, [url, params, context, callback = std::move(callback)] {
        HttpRequest request = makeRequest(url, params);
        // Set on this request alone; those made through request() keep the default limit.
        request.maxBodyBytes = fileListMaxBodyBytes;
        QPointer<QObject> guard(context);
        // A QPointer is null both for a context that was never given and for one that has been
        // destroyed. This flag keeps them apart, so that a call without a context still gets its
        // callback.
        const bool guarded = context != nullptr;
        HttpClient::send(request, context, [request, guard, guarded, callback](const HttpResponse &response) {
            if (logAndCheckFailure(request, response)) {
                if (callback)
                    callback(std::nullopt);
                return;
            }
            // The body is shared with the response, not copied; the pool thread holds the last
            // reference once the response is gone, and frees it there.
            QThreadPool::globalInstance()->start([body = response.body, guard, guarded, callback]() mutable {
                // Parsing happens on the pool thread. The closure for the main queue carries only
                // a pointer, so passing it on does not copy the list.
                auto answer = std::make_shared<FileListAnswer>(FileListAnswer::read(std::move(body)));
                MainQueue::async(
                    [answer = std::move(answer), guard = std::move(guard), guarded, callback = std::move(callback)] {
                        // Tested in the main-queue task, after parsing, because the context may be
                        // destroyed while the pool thread works; the callback is then not called.
                        if (guarded && !guard)
                            return;
                        switch (answer->kind) {
                        case FileListAnswer::Kind::Malformed:
                            LineOutput::printLine(u"error : "_s + answer->jsonError);
                            if (callback)
                                callback(std::nullopt);
                            return;
                        // Ends without a callback or a log line, as handleAnswer does unless its
                        // caller asked for a failure.
                        case FileListAnswer::Kind::NotAnObject:
                            return;
                        case FileListAnswer::Kind::Object:
                            handleFileListResult(answer->result, answer->records, callback);
                            return;
                        }
                    });
            });
        });
    });
}

void ZubNetwork::handleFileListResult(const std::optional<ZubNetworkResult> &result, const FileListCallback &callback)
{
    // For a result that still holds "data". FileListAnswer::read removes it once records exist, so
    // its answers must use the overload that takes the records.
    handleFileListResult(result, result ? FileListAnswer::recordsOf(*result) : std::nullopt, callback);
}

void ZubNetwork::handleFileListResult(const std::optional<ZubNetworkResult> &result,
                                      const std::optional<QList<List::FileRef>> &records,
                                      const FileListCallback &callback)
{
    // Without a callback nothing below runs, neither the logout handler nor the alert.
    if (!callback)
        return;
    if (!result) {
        callback(std::nullopt);
        return;
    }
    // Code "017" calls the logout handler first, with an empty text if there is no message, and
    // shows no alert; the callback still hears that there is no list.
    if (result->hasCode(u"017"_s)) {
        if (const ZubNetwork::LogoutHandler &logout = logoutHandler())
            logout(result->message().value_or(QString()));
        callback(std::nullopt);
        return;
    }
    // The code alone is not enough: "000" without a readable record array falls through to the
    // message and the empty result. An empty list is still a success.
    if (result->hasCode(u"000"_s) && records) {
        callback(*records);
        return;
    }
    // The alert appears only when the server sent a message, but the callback is told of the
    // failure either way.
    if (const std::optional<QString> message = result->message())
        Alerts::showAlertLater(*message, QString());
    callback(std::nullopt);
}
