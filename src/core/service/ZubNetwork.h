#pragma once
#include "ZubNetworkResult.h"
#include "net/HttpRequest.h"
#include "records/ListFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QObject;
struct HttpResponse;

// The single entry point to the service API. Stateless; GUI thread only.
class ZubNetwork
{
public:
    using Callback = std::function<void(const std::optional<ZubNetworkResult> &)>;
    using FileListCallback = std::function<void(const std::optional<QList<List::FileRef>> &)>;

    // GET request for `url` with the common parameters, the caller's parameters (which win) and,
    // when there is at least one, the time stamp "vSt" and digest "vMd", all in the query.
    static HttpRequest makeRequest(const QUrl &url, const std::optional<QVariantMap> &params = {});

    // Lower-case hex MD5 of the UTF-8 bytes; the empty text for the empty text.
    static QString md5Hex(const QString &text);

    // What an answer that is JSON but no object ("[]", "5") gives the caller.
    enum class NonObjectAnswer {
        Dropped, // no callback at all
        Failure, // the callback with none, as for a failed request
    };

    // Builds, sends and logs the call (once the common parameters are known, see
    // ZubNetworkConfig::whenReady); `callback` runs later on the GUI thread, at most once, and
    // not at all once `context` is destroyed or, unless the caller opts in, when the answer is
    // JSON but no object.
    static void request(const QUrl &url, const std::optional<QVariantMap> &params, QObject *context, Callback callback,
                        NonObjectAnswer nonObject = NonObjectAnswer::Dropped);
    // `request` for an already built request (tests use it with a short time-out).
    static void send(const HttpRequest &request, QObject *context, Callback callback,
                     NonObjectAnswer nonObject = NonObjectAnswer::Dropped);

    // What the result code "017" (the login ended elsewhere) runs, with the answer's message.
    // The shell installs its logout at launch: the service client does not know the shell.
    // GUI thread only.
    using LogoutHandler = std::function<void(const QString &message)>;
    static void setLogoutHandler(LogoutHandler handler);

    // Interprets a file-list answer: "000" with an array of objects gives the records, "017"
    // runs the logout handler, any other answer shows its "msg". Calls `callback` exactly once,
    // synchronously.
    static void handleFileListResult(const std::optional<ZubNetworkResult> &result, const FileListCallback &callback);
    // The same with "data" already decoded into `records` (none: no usable "data").
    static void handleFileListResult(const std::optional<ZubNetworkResult> &result,
                                     const std::optional<QList<List::FileRef>> &records,
                                     const FileListCallback &callback);

    // A file list may be this large (100,000 records and more); other answers keep
    // HttpRequest::defaultMaxBodyBytes.
    static constexpr qint64 fileListMaxBodyBytes = 256 * 1024 * 1024;

    // `request` followed by handleFileListResult, with the answer read and its records decoded
    // on a pool thread: the GUI thread only sees the finished records. `callback` runs on the
    // GUI thread, at most once, never after `context` is gone, and not at all for an answer
    // that is JSON but no object.
    static void requestFileList(const QUrl &url, const QVariantMap &params, QObject *context,
                                FileListCallback callback);

    // Any top-level JSON value of `body`; none with `error` set when it is not JSON. Any thread.
    static std::optional<QJsonValue> readJson(const QByteArray &body, QString *error);

    // Parts of makeRequest, exposed for tests.
    // "yyyyMMddHHmmss" in the ko_KR locale, local time zone.
    static QString timestamp(const QDateTime &localTime);
    // name=value pairs joined by "&"; every byte but A-Z a-z 0-9 - . _ ~ is percent-encoded, so
    // no value can change the query's structure ("+" is %2B, a space %20).
    static QString encodeQuery(const QVariantMap &items);
    // A parameter's plain text: a text unchanged, a number in decimal notation.
    static QString plainText(const QVariant &value);

    // Logs the exchange (when logging is on) and, for a failed call, its failure line, which is
    // printed even with logging off. True when the call failed.
    static bool logAndCheckFailure(const HttpRequest &request, const HttpResponse &response);
    // The answer handling of `request`, on the GUI thread.
    static void handleAnswer(const HttpRequest &request, const HttpResponse &response, const Callback &callback,
                             NonObjectAnswer nonObject = NonObjectAnswer::Dropped);
};
