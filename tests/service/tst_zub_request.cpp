/*
 * Exercises both ends of ZubNetwork without sending a request: makeRequest builds URLs from
 * ZubApiRoutes, which are read back as a server would see them, and handleAnswer is fed hand-made
 * HttpResponse values. The _data slots fill the rows that the slot of the same name fetches. The
 * tests share the process-wide ZubNetworkConfig and some environment variables, so init() resets
 * the config before a test. Common parameters must be set before makeRequest, because merging and
 * signing happen in that call.
 */
#include "StdoutCapture.h"
#include "net/HttpResponse.h"
#include "platform/BuildSettings.h"
#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"
#include "service/ZubNetworkConfig.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {
using Items = QList<QPair<QString, QString>>;

// The query as the server reads it: split on "&" and "=", then percent-decode each part.
// "+" is kept as it is, so a "+" that was not escaped would show up here unchanged.
QMap<QString, QString> serverView(const QUrl &url)
{
    // Names are unique here: insert() replaces, so a name that occurs twice in the query keeps its
    // last value and counts once in size().
    QMap<QString, QString> items;
    const QString query = url.query(QUrl::FullyEncoded);
    // Splitting an empty string yields one empty piece, which would enter the map as a parameter
    // with an empty name.
    if (query.isEmpty())
        return items;
    for (const QString &pair : query.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        // The first = separates, so a=k=v reads as a and k=v. Without one, eq is -1 and left(-1)
        // returns the whole piece, which becomes a name with a null value.
        const QString name = pair.left(eq);
        const QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // Decoding comes after splitting; the other way round, an escaped %26 or %3D inside a
        // value would turn into a separator. Latin-1 loses nothing, as the fully encoded query is
        // plain ASCII.
        items.insert(QUrl::fromPercentEncoding(name.toLatin1()), QUrl::fromPercentEncoding(value.toLatin1()));
    }
    return items;
}

QVariantMap textMap(const Items &items)
{
    QVariantMap map;
    for (const auto &[k, v] : items)
        map.insert(k, v);
    return map;
}
}

Q_DECLARE_METATYPE(Items)

class tst_zub_request : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void md5Hex_data();
    void md5Hex();
    void routes_data();
    void routes();
    void baseUrlFollowsHostSetting();
    void queryEncoding_data();
    void queryEncoding();
    void merging_data();
    void merging();
    void noParameters();
    void onlyCommonParameters();
    void signature();
    void sameSecondSameSignature();
    void timestampFormat_data();
    void timestampFormat();
    void timestampFollowsTimeZone();
    void plainText_data();
    void plainText();
    void invalidUrlIsKept();
    void requestIsPlainGet();
    void answerHandling_data();
    void answerHandling();
};

void tst_zub_request::init()
{
    // The config outlives a test. A leftover common parameter would add entries to the query and
    // break the exact count in queryEncoding() and the bare URL in noParameters().
    ZubNetworkConfig::shared().setCommonParameters({});
    // answerHandling() reads the printed block line by line, so logging has to be on.
    ZubNetworkConfig::shared().setLogEnabled(true);
}

void tst_zub_request::cleanup()
{
    // timestampFollowsTimeZone() returns at its first mismatch with TZ still set, so the zone is
    // undone here. tzset() makes the C library take up the change.
    qunsetenv("TZ");
    tzset();
}

void tst_zub_request::md5Hex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    // RFC 1321 appendix A.5; the empty text is the one exception: no digest at all.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("a") << u"a"_s << u"0cc175b9c0f1b6a831c399e269772661"_s;
    QTest::newRow("abc") << u"abc"_s << u"900150983cd24fb0d6963f7d28e17f72"_s;
    QTest::newRow("message digest") << u"message digest"_s << u"f96b697d7cb7938d525a2f31aaf161d0"_s;
    QTest::newRow("alphabet") << u"abcdefghijklmnopqrstuvwxyz"_s << u"c3fcd3d76192e4007dfb496cca67e13b"_s;
    QTest::newRow("alnum") << u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"_s
                           << u"d174ab98d277d9f5a5611c2c9f419d9f"_s;
    QTest::newRow("digits") << u"12345678901234567890123456789012345678901234567890123456789012345678901234567890"_s
                            << u"57edf4a22be3c955ac49da2e2107b67a"_s;
    // UTF-8 bytes of the Korean text, not UTF-16.
    QTest::newRow("Korean")
        << u"한글"_s
        << QString::fromLatin1(
               QCryptographicHash::hash(QByteArray("\xed\x95\x9c\xea\xb8\x80"), QCryptographicHash::Md5).toHex());
    QTest::newRow("key and stamp")
        << u"zubtorvan20240101120000"_s
        << QString::fromLatin1(
               QCryptographicHash::hash(QByteArray("zubtorvan20240101120000"), QCryptographicHash::Md5).toHex());
}

void tst_zub_request::md5Hex()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    const QString got = ZubNetwork::md5Hex(text);
    QCOMPARE(got, digest);
    if (!text.isEmpty())
        QVERIFY(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(got).hasMatch());
}

void tst_zub_request::routes_data()
{
    QTest::addColumn<int>("route");
    QTest::addColumn<QString>("path");
    // The position in this list is the numeric value of the route, so the order must follow the
    // ZubApiRoute enumerators.
    const char *paths[] = {"/",
                           "join.php",
                           "find.php",
                           "login.php",
                           "login_check.php",
                           "appver.php",
                           "comm.php",
                           "notice.php",
                           "myinfo.php",
                           "category.php",
                           "top100_list.php",
                           "favorite_list.php",
                           "buy_list.php",
                           "buy_filelist_mac.php",
                           "buy_action_mac.php",
                           "buy_del.php",
                           "download_action.php",
                           "charge.php"};
    // Stops the build when the number of routes changes without this list, and keeps paths[i]
    // below in range.
    static_assert(std::size(paths) == ZubApiRoutes::count);
    for (int i = 0; i < ZubApiRoutes::count; ++i)
        QTest::addRow("%d %s", i, paths[i]) << i << QString::fromLatin1(paths[i]);
}

void tst_zub_request::routes()
{
    QFETCH(int, route);
    QFETCH(QString, path);
    const auto r = static_cast<ZubApiRoute>(route);
    QCOMPARE(ZubApiRoutes::path(r), path);
    const QString base = u"https://"_s + BuildSettings::apiHost() + u"/qelmo/native/"_s;
    // Route 0 has the path /, but its URL is the base itself. Plain joining would end in native//
    // instead.
    const QString expected = route == 0 ? base : base + path;
    QCOMPARE(ZubApiRoutes::url(r).toString(), expected);
    QVERIFY(ZubApiRoutes::url(r).isValid());
    // The rows go by number alone. These two tie names to numbers, so moving an enumerator across
    // either position shows up.
    QCOMPARE(int(ZubApiRoute::buyFilelistMac), 13);
    QCOMPARE(int(ZubApiRoute::charge), 17);
}

void tst_zub_request::baseUrlFollowsHostSetting()
{
    // When the slots run in order, earlier ones have already built URLs, so this passes only if
    // the host is looked up again on later calls. The port must stay in the authority with its
    // colon unescaped.
    qputenv("TORVANE_API_HOST", "127.0.0.1:8443");
    QCOMPARE(ZubApiRoutes::baseUrl().toString(), u"https://127.0.0.1:8443/qelmo/native/"_s);
    QCOMPARE(ZubApiRoutes::url(ZubApiRoute::buyFilelistMac).toString(),
             u"https://127.0.0.1:8443/qelmo/native/buy_filelist_mac.php"_s);
    qunsetenv("TORVANE_API_HOST");
}

void tst_zub_request::queryEncoding_data()
{
    QTest::addColumn<Items>("params");
    QTest::newRow("plain") << Items{{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}};
    // Unescaped, this would arrive as a=x plus a second parameter vm_idx=9. The size check in
    // queryEncoding() would then see 4 entries instead of 3.
    QTest::newRow("ampersand") << Items{{u"a"_s, u"x&vm_idx=9"_s}};
    QTest::newRow("equals") << Items{{u"a"_s, u"k=v"_s}};
    QTest::newRow("plus") << Items{{u"a"_s, u"1+1"_s}};
    QTest::newRow("hash") << Items{{u"a"_s, u"x#frag"_s}};
    QTest::newRow("space") << Items{{u"a"_s, u"two words"_s}};
    // The text already looks escaped. Its % must be escaped again, %25 becoming %2525, or the
    // server would read 100% instead of 100%25. The %zz is no valid escape and must survive as
    // text.
    QTest::newRow("percent") << Items{{u"a"_s, u"100%25 %zz"_s}};
    QTest::newRow("Korean") << Items{{u"a"_s, u"테스트 자료"_s}};
    QTest::newRow("slash question") << Items{{u"a"_s, u"../x?y"_s}};
    QTest::newRow("empty value") << Items{{u"a"_s, QString()}};
    QTest::newRow("odd name") << Items{{u"k&=+ #"_s, u"v"_s}};
    QTest::newRow("everything") << Items{{u"vm_idx"_s, u"&=+# %한"_s}, {u"vv_idx"_s, u"+"_s}};
}

void tst_zub_request::queryEncoding()
{
    QFETCH(Items, params);
    const HttpRequest request = ZubNetwork::makeRequest(ZubApiRoutes::url(ZubApiRoute::buyFilelistMac),
                                                        textMap(params));
    const QString query = request.url.query(QUrl::FullyEncoded);
    QVERIFY2(!query.contains(u'+'), qPrintable(query));
    QVERIFY(!query.contains(u' '));
    QVERIFY(!query.contains(u'#'));
    QVERIFY(!request.url.hasFragment());
    // What went on the wire is what the URL object holds.
    QCOMPARE(QString::fromLatin1(request.url.toEncoded()).section(u'?', 1), query);

    const QMap<QString, QString> seen = serverView(request.url);
    // The two extra entries are vSt and vMd, which makeRequest adds to the caller's parameters.
    QCOMPARE(seen.size(), params.size() + 2);
    for (const auto &[k, v] : params)
        QCOMPARE(seen.value(k), v);
    QVERIFY(seen.contains(u"vSt"_s));
    QVERIFY(seen.contains(u"vMd"_s));
}

void tst_zub_request::merging_data()
{
    QTest::addColumn<Items>("common");
    QTest::addColumn<Items>("params");
    QTest::addColumn<Items>("expected"); // without vSt and vMd
    const Items common{{u"device_id"_s, u"DEV"_s},
                       {u"version"_s, u"105"_s},
                       {u"vrAgent"_s, u"mac"_s},
                       {u"torvaneApp"_s, u"macdownloader"_s}};
    QTest::newRow("common and own") << common << Items{{u"vm_idx"_s, u"1"_s}}
                                    << (Items(common) << qMakePair(u"vm_idx"_s, u"1"_s));
    // Index 1 is version. The caller's 999 must replace the common 105, leaving four names rather
    // than five.
    Items overridden = common;
    overridden[1].second = u"999"_s;
    QTest::newRow("own wins") << common << Items{{u"version"_s, u"999"_s}} << overridden;
    QTest::newRow("no common") << Items{} << Items{{u"vm_idx"_s, u"1"_s}} << Items{{u"vm_idx"_s, u"1"_s}};
    QTest::newRow("no own") << common << Items{} << common;
}

void tst_zub_request::merging()
{
    QFETCH(Items, common);
    QFETCH(Items, params);
    QFETCH(Items, expected);
    ZubNetworkConfig::shared().setCommonParameters(textMap(common));
    const HttpRequest request = ZubNetwork::makeRequest(ZubApiRoutes::url(ZubApiRoute::buyActionMac), textMap(params));
    QMap<QString, QString> seen = serverView(request.url);
    // These two depend on the clock, so they are taken out before the maps are compared as a
    // whole. That comparison also catches parameters nobody asked for.
    seen.remove(u"vSt"_s);
    seen.remove(u"vMd"_s);
    QMap<QString, QString> want;
    for (const auto &[k, v] : expected)
        want.insert(k, v);
    QCOMPARE(seen, want);
    // The override is for this request only.
    QCOMPARE(ZubNetworkConfig::shared().commonParameters(), textMap(common));
}

void tst_zub_request::noParameters()
{
    const QUrl url = ZubApiRoutes::url(ZubApiRoute::appver);
    // No map and an empty map must act alike. With the common parameters cleared by init() there
    // is nothing to send, so the URL gets no signature either and equals the input.
    for (const std::optional<QVariantMap> &params :
         {std::optional<QVariantMap>(), std::optional<QVariantMap>(QVariantMap())}) {
        const HttpRequest request = ZubNetwork::makeRequest(url, params);
        QCOMPARE(request.url, url);
        QVERIFY(!request.url.hasQuery());
        QCOMPARE(request.timeoutSeconds, 60);
    }
}

void tst_zub_request::onlyCommonParameters()
{
    // One common parameter is enough to bring in vSt and vMd, even though the caller passes none.
    ZubNetworkConfig::shared().setCommonParameters({{u"version"_s, u"105"_s}});
    const HttpRequest request = ZubNetwork::makeRequest(ZubApiRoutes::url(ZubApiRoute::appver));
    const QMap<QString, QString> seen = serverView(request.url);
    QCOMPARE(seen.keys(), (QStringList{u"vMd"_s, u"vSt"_s, u"version"_s}));
}

void tst_zub_request::signature()
{
    qputenv("TORVANE_SIGNING_KEY", "abcdefghi");
    // The caller supplies its own vSt and vMd. Both must be overwritten: the 1 would fail the
    // 14-digit check and the 2 would not match the digest.
    const HttpRequest request = ZubNetwork::makeRequest(
        ZubApiRoutes::url(ZubApiRoute::buyFilelistMac),
        QVariantMap{{u"vSt"_s, u"1"_s}, {u"vMd"_s, u"2"_s}, {u"x"_s, u"y"_s}});
    // Unset before the first check, as a failing check returns at once and would leave the key in
    // place for later tests.
    qunsetenv("TORVANE_SIGNING_KEY");
    const QMap<QString, QString> seen = serverView(request.url);
    const QString vSt = seen.value(u"vSt"_s);
    QVERIFY2(QRegularExpression(u"^\\d{14}$"_s).match(vSt).hasMatch(), qPrintable(vSt));
    // The digest covers the key followed by the stamp that was sent, so it is recomputed from the
    // received vSt and not from a new clock reading.
    QCOMPARE(seen.value(u"vMd"_s), ZubNetwork::md5Hex(u"abcdefghi"_s + vSt));
    // The constant itself never travels.
    QVERIFY(!request.url.toString().contains(u"abcdefghi"_s));
    QCOMPARE(seen.value(u"x"_s), u"y"_s);
}

void tst_zub_request::sameSecondSameSignature()
{
    const QUrl url = ZubApiRoutes::url(ZubApiRoute::buyFilelistMac);
    const QVariantMap params{{u"vm_idx"_s, u"1"_s}};
    // Retry across a second boundary: two requests inside one second must match exactly.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QDateTime before = QDateTime::currentDateTime();
        const HttpRequest a = ZubNetwork::makeRequest(url, params);
        const HttpRequest b = ZubNetwork::makeRequest(url, params);
        // The clock is read before the first request and after the second. Equal seconds at both
        // ends mean that both requests fell in that second; otherwise the pair proves nothing and
        // is made again.
        if (QDateTime::currentDateTime().toSecsSinceEpoch() != before.toSecsSinceEpoch())
            continue;
        QCOMPARE(a.url, b.url);
        return;
    }
    QFAIL("clock kept crossing second boundaries");
}

void tst_zub_request::timestampFormat_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("afternoon") << QDateTime(QDate(2024, 3, 5), QTime(15, 4, 9)) << u"20240305150409"_s;
    QTest::newRow("midnight") << QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0)) << u"20241231000000"_s;
    // The year is padded as well, 999 to 0999, which keeps the stamp at 14 characters.
    QTest::newRow("year 999") << QDateTime(QDate(999, 1, 2), QTime(23, 59, 59)) << u"09990102235959"_s;
}

void tst_zub_request::timestampFormat()
{
    QFETCH(QDateTime, time);
    QTEST(ZubNetwork::timestamp(time), "expected");
}

void tst_zub_request::timestampFollowsTimeZone()
{
    const QUrl url = ZubApiRoutes::url(ZubApiRoute::buyFilelistMac);
    const QVariantMap params{{u"vm_idx"_s, u"1"_s}};
    // The zones cover no offset, offsets on both sides of UTC and, with Kolkata at +5:30, one that
    // is not a whole hour.
    for (const char *zone : {"UTC", "Asia/Seoul", "America/New_York", "Asia/Kolkata"}) {
        qputenv("TZ", zone);
        tzset();
        // Readings on both sides of the call bracket the stamp, which may fall into either second.
        // They are taken in UTC and converted with an explicit QTimeZone, so the expected text
        // does not depend on TZ.
        const QDateTime utcBefore = QDateTime::currentDateTimeUtc();
        const QString vSt = serverView(ZubNetwork::makeRequest(url, params).url).value(u"vSt"_s);
        const QDateTime utcAfter = QDateTime::currentDateTimeUtc();
        const QTimeZone tz(zone);
        const QString before = utcBefore.toTimeZone(tz).toString(u"yyyyMMddHHmmss"_s);
        const QString after = utcAfter.toTimeZone(tz).toString(u"yyyyMMddHHmmss"_s);
        QVERIFY2(vSt == before || vSt == after,
                 qPrintable(QString::fromLatin1(zone) + u": "_s + vSt + u" vs "_s + before));
    }
}

void tst_zub_request::plainText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << QVariant(u"abc"_s) << u"abc"_s;
    QTest::newRow("int") << QVariant(200) << u"200"_s;
    QTest::newRow("negative") << QVariant(qint64(-5)) << u"-5"_s;
    QTest::newRow("double") << QVariant(1.5) << u"1.5"_s;
    QTest::newRow("whole double") << QVariant(2.0) << u"2"_s;
}

void tst_zub_request::plainText()
{
    QFETCH(QVariant, value);
    QTEST(ZubNetwork::plainText(value), "expected");
}

void tst_zub_request::invalidUrlIsKept()
{
    const QUrl bad(u"https://exa mple.com/x"_s, QUrl::StrictMode);
    QVERIFY(!bad.isValid());
    // Parameters are passed, yet the invalid URL must come back as it went in, without a query
    // being added to it.
    const HttpRequest request = ZubNetwork::makeRequest(bad, QVariantMap{{u"a"_s, u"b"_s}});
    QCOMPARE(request.url, bad);
    QCOMPARE(request.timeoutSeconds, 60);
}

void tst_zub_request::requestIsPlainGet()
{
    const HttpRequest request = ZubNetwork::makeRequest(ZubApiRoutes::url(ZubApiRoute::buyFilelistMac),
                                                        QVariantMap{{u"a"_s, u"b"_s}});
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.cachePolicy, HttpRequest::CachePolicy::ProtocolDefault);
    QCOMPARE(request.timeoutSeconds, 60);
    QVERIFY(request.headers.isEmpty());
}

void tst_zub_request::answerHandling_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("transportError");
    // How often the callback runs. A row with 1 and no result means that it is called with an
    // empty optional.
    QTest::addColumn<int>("calls");
    QTest::addColumn<bool>("hasResult");
    QTest::addColumn<QString>("errorLine"); // prefix of the line after the block; empty: none
    const QString none;
    QTest::newRow("object") << 200 << QByteArray(R"({"code":"000"})") << none << 1 << true << none;
    QTest::newRow("201 object") << 201 << QByteArray(R"({"code":"000"})") << none << 1 << true << none;
    // The status is fine, but an empty body is no JSON, so it ends like a parse failure.
    QTest::newRow("204 empty") << 204 << QByteArray() << none << 1 << false << u"error : "_s;
    // 300 and 199 lie just outside the 2xx range. The body would parse, which shows that the
    // status alone can reject an answer.
    QTest::newRow("300") << 300 << QByteArray(R"({"code":"000"})") << none << 1 << false
                         << u"Response status code was unacceptable: 300."_s;
    QTest::newRow("404") << 404 << QByteArray(R"({"code":"404"})") << none << 1 << false
                         << u"Response status code was unacceptable: 404."_s;
    QTest::newRow("199") << 199 << QByteArray(R"({"code":"000"})") << none << 1 << false
                         << u"Response status code was unacceptable: 199."_s;
    QTest::newRow("transport") << 0 << QByteArray() << u"Couldn't connect"_s << 1 << false << u"Couldn't connect"_s;
    QTest::newRow("empty body") << 200 << QByteArray() << none << 1 << false << u"error : "_s;
    QTest::newRow("blank body") << 200 << QByteArray(" \n ") << none << 1 << false << u"error : "_s;
    QTest::newRow("html") << 200 << QByteArray("<html></html>") << none << 1 << false << u"error : "_s;
    QTest::newRow("cut off") << 200 << QByteArray(R"({"code":"000","data":[)") << none << 1 << false << u"error : "_s;
    QTest::newRow("trailing garbage") << 200 << QByteArray(R"({"code":"000"} x)") << none << 1 << false
                                      << u"error : "_s;
    // Brackets put around this body would make it a valid array of two objects, so the row catches
    // a parser that wraps the body first.
    QTest::newRow("two values") << 200 << QByteArray(R"({"a":1},{"b":2})") << none << 1 << false << u"error : "_s;
    QTest::newRow("closing bracket trick") << 200 << QByteArray(R"(1],[2)") << none << 1 << false << u"error : "_s;
    // FF and FE cannot occur in UTF-8. The literal is split after the second escape because a hex
    // escape runs on and would take the 0 behind it as one more digit.
    QTest::newRow("invalid UTF-8") << 200
                                   << QByteArray("{\"code\":\"0\xff\xfe"
                                                 "0\"}")
                                   << none << 1 << false << u"error : "_s;
    // The brackets balance, so depth is the only obstacle. Had it parsed, an array would give no
    // call at all, as in the next row; the one call expected here shows that it was refused.
    QTest::newRow("too deep") << 200 << (QByteArray(5000, '[') + QByteArray(5000, ']')) << none << 1 << false
                              << u"error : "_s;
    // Valid JSON that is not an object is dropped silently: no callback and no error line.
    QTest::newRow("array") << 200 << QByteArray("[]") << none << 0 << false << none;
    QTest::newRow("number") << 200 << QByteArray("42") << none << 0 << false << none;
    QTest::newRow("text") << 200 << QByteArray(R"("000")") << none << 0 << false << none;
    QTest::newRow("null") << 200 << QByteArray("null") << none << 0 << false << none;
    QTest::newRow("number code") << 200 << QByteArray(R"({"code":0})") << none << 1 << true << none;
}

void tst_zub_request::answerHandling()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, transportError);
    QFETCH(int, calls);
    QFETCH(bool, hasResult);
    QFETCH(QString, errorLine);

    const HttpRequest request = ZubNetwork::makeRequest(ZubApiRoutes::url(ZubApiRoute::appver));
    HttpResponse response;
    response.url = request.url;
    response.statusCode = status;
    response.body = body;
    response.errorText = transportError;
    // The transport row has status 0 and gets no headers. The others carry a cookie whose value
    // must stay out of the log.
    if (status)
        response.headers << qMakePair(QByteArray("set-cookie"), QByteArray("session=SECRET"));

    StdoutCapture capture;
    int called = 0;
    std::optional<ZubNetworkResult> result;
    // The callback has to run before handleAnswer returns, since the count is checked right after
    // without an event loop.
    ZubNetwork::handleAnswer(request, response, [&](const std::optional<ZubNetworkResult> &r) {
        ++called;
        result = r;
    });
    QCOMPARE(called, calls);
    QCOMPARE(result.has_value(), hasResult);
    const QStringList lines = capture.lines();
    // Five lines form the block: rule, request, parameters, response, rule. A sixth holds the
    // error. A wrong count returns here, before lines[5] could be read out of range.
    QCOMPARE(lines.size(), errorLine.isEmpty() ? 5 : 6);
    QCOMPARE(lines[0], QString(103, u'-'));
    QCOMPARE(lines[1], u"[Request]: GET "_s + QString::fromLatin1(request.url.toEncoded()));
    QCOMPARE(lines[2], u"[Parameters]: nil"_s);
    QVERIFY(lines[3].startsWith(u"[Response]: "_s));
    QVERIFY2(!lines[3].contains(u"SECRET"_s), qPrintable(lines[3]));
    QCOMPARE(lines[4], QString(103, u'-'));
    if (!errorLine.isEmpty())
        QVERIFY2(lines[5].startsWith(errorLine), qPrintable(lines[5]));
}

QTEST_GUILESS_MAIN(tst_zub_request)
#include "tst_zub_request.moc"
