// The simulated service itself, checked with curl as a client nobody here wrote.
#include "DevService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The defaults are what a curl that did not finish in time leaves behind; status 0 matches no
// expected status.
struct CurlResult
{
    int exitCode = -1;
    int status = 0;
    QMap<QString, QString> headers; // lower-case names
    QByteArray body;
};

// Runs the real curl program once per request and waits for it. The requests of one object share
// two files in its temporary folder, so they must come one after another; the service must outlive
// the object, which keeps a reference to it.
class Curl
{
public:
    explicit Curl(const DevService &service)
        : m_service(service)
    {
    }

    // Headers and body go to files and the status comes alone on standard output through -w, so
    // the body's bytes cannot mix with it. extra is placed before the address and can add headers
    // or options such as -I.
    CurlResult get(const QUrl &url, const QStringList &extra = {}) const
    {
        const QString headerFile = m_dir.filePath(u"headers"_s), bodyFile = m_dir.filePath(u"body"_s);
        // A request that ends without a body may write no file, and the one left from the request
        // before would then pass for its answer.
        QFile::remove(headerFile);
        QFile::remove(bodyFile);
        QProcess p;
        // --noproxy * keeps proxy settings of the environment out, and --cacert makes curl check
        // the certificate against the service's own authority.
        QStringList args{u"-sS"_s,   u"--noproxy"_s, u"*"_s,   u"--cacert"_s, m_service.caFile(), u"-D"_s,
                         headerFile, u"-o"_s,        bodyFile, u"-w"_s,       u"%{http_code}"_s};
        args << extra << url.toString(QUrl::FullyEncoded);
        p.start(u"curl"_s, args);
        CurlResult r;
        // After 30 seconds the default result is returned, and destroying the QProcess ends curl.
        // A --max-time in extra has to be shorter than that to be seen as exit code 28.
        if (!p.waitForFinished(30000))
            return r;
        r.exitCode = p.exitCode();
        r.status = QString::fromLatin1(p.readAllStandardOutput()).toInt();
        QFile h(headerFile);
        if (h.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : h.readAll().split('\n')) {
                // Split at the first colon, so the time in Last-Modified: Sun, 06 Nov 1994
                // 08:49:37 GMT stays whole. The status line and the blank line have none and are
                // skipped; trimmed() takes off the carriage return, and a repeated header keeps
                // its last value.
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    r.headers.insert(QString::fromLatin1(line.left(colon)).toLower(),
                                     QString::fromLatin1(line.mid(colon + 1)).trimmed());
            }
        }
        QFile b(bodyFile);
        if (b.open(QIODevice::ReadOnly))
            r.body = b.readAll();
        return r;
    }

private:
    const DevService &m_service;
    QTemporaryDir m_dir;
};

// Text that is no JSON object gives an empty object, whose lookups give empty strings, so a broken
// answer fails a comparison instead of needing its own check.
QJsonObject json(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Comparing digests keeps a mismatch in megabytes of data down to two texts of 64 characters in
// the log.
QByteArray sha(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
}

// One service runs for all tests, so what a test changes in it must be undone by that test or by
// cleanup().
class TestDevService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void wholeBodyMatchesGenerator_data();
    void wholeBodyMatchesGenerator();
    void ranges_data();
    void ranges();
    void headHasValidators();
    void signatureIsChecked_data();
    void signatureIsChecked();
    void fileListRecords();
    void downloadAddressAndTokens();
    void dropAfter();
    void stallAfterKeepsConnectionSilent();
    void ignoreRangeAndNoLength();
    void endlessAndTricklingBodies();
    void changeGivesNewValidatorsAndBytes();
    void statusOnce();
    void contentRangeFaultOnlyOnAPartialAnswer();
    void apiFaults_data();
    void apiFaults();
    void apiStallAndHugeBody();
    void requestLinesKeepRawQuery();
    void bannerPagesStayInTheirFolder();
    void plainHttpListenerAndRealFile();
    void badCatalogueIsRefused();
    void unknownCommandIsAnError();

private:
    DevService m_service;
};

void TestDevService::initTestCase()
{
    QVERIFY(m_service.start());
    QVERIFY(m_service.port() != 0);
    QVERIFY(QFile::exists(m_service.caFile()));
}

// Qt Test calls this after each test and data row, also after a failed one, so a standing fault
// does not reach the next. The changed version answer and gamma.bin's changed bytes are put back
// by their own tests.
void TestDevService::cleanup()
{
    for (const char *name : {"alpha.bin", "beta.bin", "gamma.bin", "empty.bin"})
        QVERIFY(m_service.command(u"fault "_s + QLatin1StringView(name) + u" clear"_s));
    for (const char *script : {"buy_filelist_mac.php", "buy_action_mac.php", "appver.php"})
        QVERIFY(m_service.command(u"api "_s + QLatin1StringView(script) + u" clear"_s));
}

void TestDevService::wholeBodyMatchesGenerator_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::newRow("small") << u"alpha.bin"_s << qint64(4096);
    // 3145851 is 3 MiB plus 123 bytes; being odd it is no multiple of a power-of-two block, so the
    // last piece sent is a short one.
    QTest::newRow("odd size") << u"gamma.bin"_s << qint64(3145851);
    QTest::newRow("empty") << u"empty.bin"_s << qint64(0);
}

void TestDevService::wholeBodyMatchesGenerator()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    Curl curl(m_service);
    const CurlResult r = curl.get(m_service.fileUrl(name));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body.size(), size);
    QCOMPARE(r.headers.value(u"content-length"_s), QString::number(size));
    QCOMPARE(sha(r.body), sha(m_service.expectedBody(name)));
    QCOMPARE(m_service.fileSize(name), size);
}

// from and length cut the expected part out of the whole body; length -1 means that the body of
// the answer is not compared, as for a 416. ETAG and DATE in the headers are replaced in ranges()
// by the values the service gives.
void TestDevService::ranges_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contentRange");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("length");

    const QString etag = u"\"%1\""_s; // filled in the test
    // From byte 100 to the last, 4095, there are 4096 - 100 = 3996 bytes.
    QTest::newRow("open end") << QStringList{u"Range: bytes=100-"_s} << 206 << u"bytes 100-4095/4096"_s << qint64(100)
                              << qint64(3996);
    QTest::newRow("closed") << QStringList{u"Range: bytes=0-99"_s} << 206 << u"bytes 0-99/4096"_s << qint64(0)
                            << qint64(100);
    // The end is cut to the last byte: 4095 - 4000 + 1 = 96 bytes.
    QTest::newRow("past the end clamps") << QStringList{u"Range: bytes=4000-9999"_s} << 206 << u"bytes 4000-4095/4096"_s
                                         << qint64(4000) << qint64(96);
    // A suffix counts from the end: the last 10 bytes start at 4096 - 10 = 4086.
    QTest::newRow("suffix") << QStringList{u"Range: bytes=-10"_s} << 206 << u"bytes 4086-4095/4096"_s << qint64(4086)
                            << qint64(10);
    // 4096 is one past the last byte, so there is nothing to send: 416, with the size given for
    // the client to correct itself.
    QTest::newRow("at the end") << QStringList{u"Range: bytes=4096-"_s} << 416 << u"bytes */4096"_s << qint64(0)
                                << qint64(-1);
    QTest::newRow("far past the end") << QStringList{u"Range: bytes=99999-"_s} << 416 << u"bytes */4096"_s << qint64(0)
                                      << qint64(-1);
    QTest::newRow("if-range etag matches") << QStringList{u"Range: bytes=100-"_s, u"If-Range: ETAG"_s} << 206
                                           << u"bytes 100-4095/4096"_s << qint64(100) << qint64(3996);
    QTest::newRow("if-range date matches") << QStringList{u"Range: bytes=100-"_s, u"If-Range: DATE"_s} << 206
                                           << u"bytes 100-4095/4096"_s << qint64(100) << qint64(3996);
    // The file is not the one the client holds a part of, so it gets the whole body rather than a
    // part that would not fit.
    QTest::newRow("if-range etag differs") << QStringList{u"Range: bytes=100-"_s, u"If-Range: \"other\""_s} << 200
                                           << QString() << qint64(0) << qint64(4096);
    // If-Range needs a strong match, so a weak tag fails even when the quoted text is the same.
    QTest::newRow("if-range weak etag") << QStringList{u"Range: bytes=100-"_s, u"If-Range: W/ETAG"_s} << 200
                                        << QString() << qint64(0) << qint64(4096);
    QTest::newRow("if-range old date") << QStringList{u"Range: bytes=100-"_s,
                                                      u"If-Range: Sun, 06 Nov 1994 08:49:37 GMT"_s}
                                       << 200 << QString() << qint64(0) << qint64(4096);
    // A server may ignore a Range header; this one does so for a list of ranges rather than answer
    // in several parts.
    QTest::newRow("several ranges: whole body")
        << QStringList{u"Range: bytes=0-1,5-9"_s} << 200 << QString() << qint64(0) << qint64(4096);
    Q_UNUSED(etag);
}

void TestDevService::ranges()
{
    QFETCH(QStringList, headers);
    QFETCH(int, status);
    QFETCH(QString, contentRange);
    QFETCH(qint64, from);
    QFETCH(qint64, length);

    Curl curl(m_service);
    const QUrl url = m_service.fileUrl(u"alpha.bin"_s);
    const CurlResult head = curl.get(url, {u"-I"_s});
    QCOMPARE(head.status, 200);
    const QString etag = head.headers.value(u"etag"_s);
    const QString date = head.headers.value(u"last-modified"_s);
    // Quotes at both ends mean a strong tag. The weak row puts W/ in front of it, which would be
    // wrong for a tag already weak.
    QVERIFY(etag.startsWith(u'"') && etag.endsWith(u'"'));

    QStringList args;
    for (QString h : headers) {
        h.replace(u"ETAG"_s, etag).replace(u"DATE"_s, date);
        args << u"-H"_s << h;
    }
    const CurlResult r = curl.get(url, args);
    QCOMPARE(r.status, status);
    // A missing header reads as an empty text, so the rows with status 200 expect no
    // Content-Range.
    QCOMPARE(r.headers.value(u"content-range"_s), contentRange);
    if (length >= 0)
        QCOMPARE(r.body, m_service.expectedBody(u"alpha.bin"_s).mid(from, length));
}

void TestDevService::headHasValidators()
{
    Curl curl(m_service);
    const CurlResult r = curl.get(m_service.fileUrl(u"beta.bin"_s), {u"-I"_s});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.headers.value(u"content-length"_s), u"1048576"_s);
    QCOMPARE(r.headers.value(u"accept-ranges"_s), u"bytes"_s);
    QVERIFY(!r.headers.value(u"etag"_s).isEmpty());
    QVERIFY(r.headers.value(u"last-modified"_s).endsWith(u" GMT"_s));
    QVERIFY(m_service.waitForRequest(u"REQUEST HEAD /files/"_s));
}

// An empty query keeps the address as apiUrl() signed it; the other rows replace the whole query,
// signature included.
void TestDevService::signatureIsChecked_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("code");
    const QString base = u"vm_idx=1001&vv_idx=2002&limit=0&offset=200"_s;
    QTest::newRow("good") << QString() << u"000"_s;
    QTest::newRow("missing") << base << u"901"_s;
    QTest::newRow("only time stamp") << base + u"&vSt=20240101120000"_s << u"901"_s;
    QTest::newRow("wrong digest") << base + u"&vSt=20240101120000&vMd=0123456789abcdef0123456789abcdef"_s << u"901"_s;
    // The digest is the MD5 of the key followed directly by the vSt text. Here the form is right
    // and the key is not.
    QTest::newRow("other key") << base + u"&vSt=20240101120000&vMd="_s
            + DevService::md5Hex(u"otherkey020240101120000"_s)
                               << u"901"_s;
    // A time stamp long past is accepted: the signature is checked, not its age.
    QTest::newRow("right key, fixed time")
        << base + u"&vSt=20240101120000&vMd="_s + DevService::md5Hex(u"zubtorvan20240101120000"_s) << u"000"_s;
}

void TestDevService::signatureIsChecked()
{
    QFETCH(QString, query);
    QFETCH(QString, code);
    QUrl url = m_service.apiUrl(
        u"buy_filelist_mac.php"_s,
        {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}, {u"limit"_s, u"0"_s}, {u"offset"_s, u"200"_s}});
    if (!query.isEmpty())
        url.setQuery(query);
    Curl curl(m_service);
    const CurlResult r = curl.get(url);
    // A refusal is also HTTP 200; only code in the JSON tells it from a success.
    QCOMPARE(r.status, 200);
    const QJsonObject o = json(r.body);
    QCOMPARE(o.value(u"code"_s).toString(), code);
    if (code != u"000")
        QVERIFY(!o.value(u"msg"_s).toString().isEmpty());
}

void TestDevService::fileListRecords()
{
    Curl curl(m_service);
    const QJsonObject o = json(
        curl.get(m_service.apiUrl(u"buy_filelist_mac.php"_s, {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2003"_s}}))
            .body);
    QCOMPARE(o.value(u"code"_s).toString(), u"000"_s);
    const QJsonArray data = o.value(u"data"_s).toArray();
    QCOMPARE(data.size(), 2);
    const QJsonObject first = data.at(0).toObject();
    // Titles with .. and slashes are passed on unchanged, so a client that makes folder names from
    // them meets them here.
    QCOMPARE(first.value(u"vv_title"_s).toString(), u"../위험/자료"_s);
    QCOMPARE(first.value(u"vf_title"_s).toString(), u"../../delta.txt"_s);
    QCOMPARE(first.value(u"vf_size"_s).toString(), u"2000"_s); // sizes are texts
    QCOMPARE(first.value(u"vf_idx"_s).toString(), u"3101"_s);
    QCOMPARE(first.value(u"play_gubun"_s).toString(), u"1"_s);
    QVERIFY(first.value(u"vf_url"_s).toString().endsWith(u"/delta.bin"_s));

    const QJsonObject unknown = json(
        curl.get(m_service.apiUrl(u"buy_filelist_mac.php"_s, {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"9"_s}})).body);
    QVERIFY(unknown.value(u"code"_s).toString() != u"000"_s);
    QVERIFY(!unknown.value(u"msg"_s).toString().isEmpty());

    const QJsonObject ver = json(curl.get(m_service.apiUrl(u"appver.php"_s)).body);
    QCOMPARE(ver.value(u"data"_s).toObject().value(u"macdownload_ver"_s).toString(), u"105"_s);
    // The command changes the answer of the running service; the last line of the test puts 105
    // back for whatever asks later.
    QVERIFY(m_service.command(u"appver 106 https://127.0.0.1/new"_s));
    const QJsonObject ver2 = json(curl.get(m_service.apiUrl(u"appver.php"_s)).body);
    QCOMPARE(ver2.value(u"data"_s).toObject().value(u"macdownload_ver"_s).toString(), u"106"_s);
    QCOMPARE(ver2.value(u"data"_s).toObject().value(u"macdownload_url"_s).toString(), u"https://127.0.0.1/new"_s);
    QVERIFY(m_service.command(u"appver 105 {base}/clients/update.html"_s));
}

void TestDevService::downloadAddressAndTokens()
{
    Curl curl(m_service);
    // Asks for the download address of one file of purchase 1001/2002 and returns the whole
    // answer, so that refusals can be checked as well.
    const auto ask = [&](const QString &vf, const QString &gubun) {
        return json(
            curl
                .get(m_service.apiUrl(
                    u"buy_action_mac.php"_s,
                    {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}, {u"vf_idx"_s, vf}, {u"play_gubun"_s, gubun}}))
                .body);
    };
    const QJsonObject a = ask(u"3001"_s, u"1"_s);
    QCOMPARE(a.value(u"code"_s).toString(), u"000"_s);
    const QUrl first(a.value(u"data"_s).toArray().at(0).toObject().value(u"vf_url"_s).toString());
    QCOMPARE(first.scheme(), u"https"_s);
    QCOMPARE(first.port(), int(m_service.port()));
    QCOMPARE(first.fileName(), u"alpha.bin"_s);
    const QUrl second(ask(u"3001"_s, u"1"_s).value(u"data"_s).toArray().at(0).toObject().value(u"vf_url"_s).toString());
    QVERIFY(first != second); // a fresh token per call
    QCOMPARE(second.fileName(), u"alpha.bin"_s);

    QVERIFY(ask(u"3999"_s, u"1"_s).value(u"code"_s).toString() != u"000"_s);
    // The file exists, but not with this play_gubun; the pair has to match.
    QVERIFY(ask(u"3001"_s, u"2"_s).value(u"code"_s).toString() != u"000"_s);

    QCOMPARE(curl.get(first).status, 200);
    QCOMPARE(curl.get(second).status, 200);
    // Host, port and file name stay the same, so the unknown token in the path is the one reason
    // left for the 403.
    QUrl forged = first;
    forged.setPath(u"/files/tdeadbeefdeadbeef/alpha.bin"_s);
    QCOMPARE(curl.get(forged).status, 403);

    // Taken before the expiry, this address carries a token that dies with it. The fileUrl() call
    // further down succeeds because it gets a new one, so an address must not be kept across
    // expire-tokens.
    const QUrl direct = m_service.fileUrl(u"alpha.bin"_s);
    QVERIFY(m_service.command(u"expire-tokens"_s));
    QCOMPARE(curl.get(first).status, 403);
    QCOMPARE(curl.get(second).status, 403);
    QCOMPARE(curl.get(direct).status, 403);
    QCOMPARE(curl.get(m_service.fileUrl(u"alpha.bin"_s)).status, 200);
    const QUrl third(ask(u"3001"_s, u"1"_s).value(u"data"_s).toArray().at(0).toObject().value(u"vf_url"_s).toString());
    QCOMPARE(curl.get(third).status, 200);
}

void TestDevService::dropAfter()
{
    QVERIFY(m_service.command(u"fault beta.bin drop-after 1000"_s));
    Curl curl(m_service);
    // Otherwise the wait below could match a line from an earlier request.
    m_service.clearRequests();
    const CurlResult r = curl.get(m_service.fileUrl(u"beta.bin"_s));
    QVERIFY(r.exitCode != 0); // the connection closed before the announced length
    QCOMPARE(r.status, 200);
    QCOMPARE(r.headers.value(u"content-length"_s), u"1048576"_s);
    QCOMPARE(r.body, m_service.expectedBody(u"beta.bin"_s).left(1000));
    QVERIFY(m_service.waitForRequest(u"beta.bin range=- if-range=- sent=1000 status=200"_s));

    // Each request is cut; a resumed one is cut 1000 bytes after its start.
    const CurlResult resumed = curl.get(m_service.fileUrl(u"beta.bin"_s), {u"-H"_s, u"Range: bytes=5000-"_s});
    QCOMPARE(resumed.status, 206);
    QCOMPARE(resumed.body, m_service.expectedBody(u"beta.bin"_s).mid(5000, 1000));

    // Replaces the standing fault of the same kind: the first request uses it up and the second
    // gets the full 1048576 bytes.
    QVERIFY(m_service.command(u"fault beta.bin drop-after 1000 once"_s));
    QVERIFY(curl.get(m_service.fileUrl(u"beta.bin"_s)).exitCode != 0);
    QCOMPARE(curl.get(m_service.fileUrl(u"beta.bin"_s)).body.size(), 1048576);
}

void TestDevService::stallAfterKeepsConnectionSilent()
{
    QVERIFY(m_service.command(u"fault beta.bin stall-after 2000"_s));
    Curl curl(m_service);
    // curl gives up after 3 s: the body stops at 2000 bytes without the connection closing.
    const CurlResult r = curl.get(m_service.fileUrl(u"beta.bin"_s), {u"--max-time"_s, u"3"_s});
    QCOMPARE(r.exitCode, 28); // operation timed out
    QCOMPARE(r.body, m_service.expectedBody(u"beta.bin"_s).left(2000));
}

void TestDevService::ignoreRangeAndNoLength()
{
    Curl curl(m_service);
    const QUrl url = m_service.fileUrl(u"alpha.bin"_s);
    QVERIFY(m_service.command(u"fault alpha.bin ignore-range"_s));
    CurlResult r = curl.get(url, {u"-H"_s, u"Range: bytes=100-"_s});
    QCOMPARE(r.status, 200);
    QVERIFY(!r.headers.contains(u"content-range"_s));
    QCOMPARE(r.body, m_service.expectedBody(u"alpha.bin"_s));

    // ignore-range alone already gives a 200 for a range request, so it has to go before no-length
    // is tried.
    QVERIFY(m_service.command(u"fault alpha.bin clear"_s));
    QVERIFY(m_service.command(u"fault alpha.bin no-length"_s));
    r = curl.get(url, {u"-H"_s, u"Range: bytes=100-"_s});
    QCOMPARE(r.exitCode, 0);
    // no-length turns ranges off as well: asked from byte 100, the service sends all 4096 bytes.
    QCOMPARE(r.status, 200);
    QVERIFY(!r.headers.contains(u"content-length"_s));
    QVERIFY(!r.headers.contains(u"accept-ranges"_s));
    QCOMPARE(r.headers.value(u"transfer-encoding"_s), u"chunked"_s);
    QCOMPARE(r.body, m_service.expectedBody(u"alpha.bin"_s));

    QVERIFY(m_service.command(u"fault alpha.bin clear"_s));
    QVERIFY(m_service.command(u"fault alpha.bin throttle 400000"_s));
    r = curl.get(url);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.body, m_service.expectedBody(u"alpha.bin"_s));
}

void TestDevService::endlessAndTricklingBodies()
{
    Curl curl(m_service);
    const QUrl url = m_service.fileUrl(u"alpha.bin"_s);
    const QByteArray file = m_service.expectedBody(u"alpha.bin"_s);
    // The body goes on past the file's end until the client gives up; rate-limited so that the
    // client's copy stays small.
    QVERIFY(m_service.command(u"fault alpha.bin endless"_s));
    // At 200k a second for 2 seconds curl keeps about 400 KB, far more than the file's 4096 bytes,
    // which shows that the body went past its end. The range is ignored here too, so the body
    // starts at byte 0.
    CurlResult r = curl.get(url,
                            {u"-H"_s, u"Range: bytes=100-"_s, u"--limit-rate"_s, u"200k"_s, u"--max-time"_s, u"2"_s});
    QCOMPARE(r.exitCode, 28); // operation timed out
    QCOMPARE(r.status, 200);
    QVERIFY(!r.headers.contains(u"content-length"_s));
    QCOMPARE(r.headers.value(u"transfer-encoding"_s), u"chunked"_s);
    QVERIFY2(r.body.size() > file.size(), qPrintable(QString::number(r.body.size())));
    QCOMPARE(r.body.left(file.size()), file);

    // One byte at a time, each a while after the last.
    QVERIFY(m_service.command(u"fault alpha.bin clear"_s));
    QVERIFY(m_service.command(u"fault alpha.bin trickle 200"_s));
    r = curl.get(url, {u"--max-time"_s, u"2"_s});
    QCOMPARE(r.exitCode, 28);
    QCOMPARE(r.headers.value(u"content-length"_s), u"4096"_s);
    QVERIFY(!r.body.isEmpty());
    // How many bytes arrive depends on timing, so the bound is loose and the content is compared
    // up to whatever length came.
    QVERIFY2(r.body.size() < 100, qPrintable(QString::number(r.body.size())));
    QCOMPARE(r.body, file.left(r.body.size()));
}

void TestDevService::changeGivesNewValidatorsAndBytes()
{
    Curl curl(m_service);
    const QUrl url = m_service.fileUrl(u"gamma.bin"_s);
    const CurlResult before = curl.get(url);
    // Must be taken before the change, since expectedBody() follows it and gives the new bytes
    // afterwards.
    const QByteArray oldBody = m_service.expectedBody(u"gamma.bin"_s);
    QCOMPARE(sha(before.body), sha(oldBody));

    QVERIFY(m_service.command(u"fault gamma.bin change"_s));
    const CurlResult after = curl.get(url);
    QCOMPARE(after.status, 200);
    QVERIFY(after.headers.value(u"etag"_s) != before.headers.value(u"etag"_s));
    QVERIFY(after.headers.value(u"last-modified"_s) != before.headers.value(u"last-modified"_s));
    // The size stays the same, so a client that compares lengths alone cannot notice the change;
    // the validators are what tells it.
    QCOMPARE(after.body.size(), oldBody.size());
    QVERIFY(after.body != oldBody);
    QCOMPARE(sha(after.body), sha(m_service.expectedBody(u"gamma.bin"_s)));

    // A resume with the old validator gets the whole new body.
    const CurlResult resumed = curl.get(
        url, {u"-H"_s, u"Range: bytes=1000-"_s, u"-H"_s, u"If-Range: "_s + before.headers.value(u"etag"_s)});
    QCOMPARE(resumed.status, 200);
    QCOMPARE(sha(resumed.body), sha(after.body));

    QVERIFY(m_service.command(u"fault gamma.bin change 13"_s)); // back to the catalogue's seed
    QCOMPARE(sha(m_service.expectedBody(u"gamma.bin"_s)), sha(oldBody));
}

void TestDevService::statusOnce()
{
    Curl curl(m_service);
    QVERIFY(m_service.command(u"fault alpha.bin status 503 once"_s));
    QCOMPARE(curl.get(m_service.fileUrl(u"alpha.bin"_s)).status, 503);
    QCOMPARE(curl.get(m_service.fileUrl(u"alpha.bin"_s)).status, 200);
    // Without once the fault stands until it is cleared, hence the same answer twice.
    QVERIFY(m_service.command(u"fault alpha.bin status 404"_s));
    QCOMPARE(curl.get(m_service.fileUrl(u"alpha.bin"_s)).status, 404);
    QCOMPARE(curl.get(m_service.fileUrl(u"alpha.bin"_s)).status, 404);
}

void TestDevService::contentRangeFaultOnlyOnAPartialAnswer()
{
    Curl curl(m_service);
    const QUrl url = m_service.fileUrl(u"alpha.bin"_s);
    // Only the header is falsified: the body is still bytes 100 to 4095, so header and body
    // contradict each other. Without a Range request there is no such header to replace.
    QVERIFY(m_service.command(u"fault alpha.bin content-range  bytes 1-2/3"_s));
    const CurlResult partial = curl.get(url, {u"-H"_s, u"Range: bytes=100-"_s});
    QCOMPARE(partial.status, 206);
    QCOMPARE(partial.headers.value(u"content-range"_s), u"bytes 1-2/3"_s);
    QCOMPARE(partial.body, m_service.expectedBody(u"alpha.bin"_s).mid(100));
    const CurlResult whole = curl.get(url);
    QCOMPARE(whole.status, 200);
    QVERIFY(!whole.headers.contains(u"content-range"_s));
}

void TestDevService::apiFaults_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body"); // exact, or empty to check below
    QTest::newRow("status500") << u"status500"_s << 500 << QByteArray();
    QTest::newRow("array") << u"array"_s << 200 << QByteArray("[]");
    QTest::newRow("non-object") << u"non-object"_s << 200 << QByteArray("42");
    // The code is the number 0 here, not the text 000, so a client has to look at the type as
    // well.
    QTest::newRow("number-code") << u"number-code"_s << 200 << QByteArray();
    QTest::newRow("malformed") << u"malformed"_s << 200 << QByteArray();
    QTest::newRow("code 017") << u"code 017"_s << 200 << QByteArray(R"({"code":"017","data":[]})");
    QTest::newRow("code with msg") << u"code 500 msg 잘못된 요청 입니다"_s << 200 << QByteArray();
}

void TestDevService::apiFaults()
{
    QFETCH(QString, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // once goes at the very end, after the message text in the last row, so the service must take
    // it off and not send it as part of msg.
    QVERIFY(m_service.command(u"api buy_filelist_mac.php "_s + mode + u" once"_s));
    Curl curl(m_service);
    const QUrl url = m_service.apiUrl(u"buy_filelist_mac.php"_s, {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}});
    const CurlResult r = curl.get(url);
    QCOMPARE(r.status, status);
    if (!body.isEmpty())
        QCOMPARE(r.body, body);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
    if (mode == u"malformed")
        QVERIFY(err.error != QJsonParseError::NoError);
    if (mode == u"number-code") {
        QVERIFY(doc.object().value(u"code"_s).isDouble());
        QCOMPARE(doc.object().value(u"code"_s).toInt(), 0);
    }
    if (mode == u"status500")
        QCOMPARE(doc.object().value(u"code"_s).toString(), u"500"_s);
    if (mode.startsWith(u"code 500"))
        QCOMPARE(doc.object().value(u"msg"_s).toString(), u"잘못된 요청 입니다"_s);
    // once: the next answer is the normal one again
    QCOMPARE(json(curl.get(url).body).value(u"code"_s).toString(), u"000"_s);
}

void TestDevService::apiStallAndHugeBody()
{
    Curl curl(m_service);
    const QUrl url = m_service.apiUrl(u"appver.php"_s);
    QVERIFY(m_service.command(u"api appver.php stall"_s));
    CurlResult r = curl.get(url, {u"--max-time"_s, u"1"_s});
    QCOMPARE(r.exitCode, 28); // no answer at all
    QVERIFY(r.body.isEmpty());
    QVERIFY(m_service.command(u"api appver.php clear"_s));
    QCOMPARE(json(curl.get(url).body).value(u"code"_s).toString(), u"000"_s);
    // A request that gets no answer still uses up the once.
    QVERIFY(m_service.command(u"api appver.php stall once"_s));
    QCOMPARE(curl.get(url, {u"--max-time"_s, u"1"_s}).exitCode, 28);
    QCOMPARE(json(curl.get(url).body).value(u"code"_s).toString(), u"000"_s); // used up
    QVERIFY(m_service.command(u"api appver.php clear"_s));

    QVERIFY(m_service.command(u"api appver.php huge once"_s));
    r = curl.get(url, {u"--limit-rate"_s, u"1M"_s, u"--max-time"_s, u"1"_s});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.exitCode, 28); // still going after a second at 1 MB/s: the body goes on and on
    // The text begins like a successful answer, so nothing but its length warns a client.
    QVERIFY(r.body.startsWith("{\"code\":\"000\",\"msg\":\"xxxx"));
}

void TestDevService::requestLinesKeepRawQuery()
{
    Curl curl(m_service);
    m_service.clearRequests();
    QUrl url = m_service.apiUrl(u"buy_filelist_mac.php"_s,
                                {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}, {u"note"_s, u"a b"_s}});
    url.setQuery(url.query(QUrl::FullyEncoded) + u"&plus=a%2Bb"_s, QUrl::StrictMode);
    QCOMPARE(curl.get(url).status, 200);
    // Were the query decoded for the log, it would show a+b and a blank, and a test could no
    // longer tell what a client really sent.
    QVERIFY(m_service.waitForRequest(u"plus=a%2Bb"_s));
    const QString line = m_service.requests().constLast();
    QVERIFY2(line.startsWith(u"REQUEST GET /qelmo/native/buy_filelist_mac.php?vm_idx=1001&vv_idx=2002&note=a%20b"_s),
             qPrintable(line));
    QVERIFY2(line.contains(u" range=- if-range=- sent="_s) && line.endsWith(u" status=200"_s), qPrintable(line));

    QCOMPARE(curl.get(m_service.fileUrl(u"alpha.bin"_s), {u"-H"_s, u"Range: bytes=10-19"_s}).status, 206);
    // Bytes 10 to 19 inclusive are 10 bytes, hence sent=10.
    QVERIFY(m_service.waitForRequest(u"/alpha.bin range=bytes=10-19 if-range=- sent=10 status=206"_s));
}

// Three spellings of .. are tried at the end: plain, as %2e%2e, and with an encoded slash.
// --path-as-is stops curl from resolving the first itself, in which case the service would not see
// it at all.
void TestDevService::bannerPagesStayInTheirFolder()
{
    Curl curl(m_service);
    const CurlResult page = curl.get(
        QUrl(m_service.baseUrl() + u"/clients/client_banner.html?torvaneApp=macdownloader"_s));
    QCOMPARE(page.status, 200);
    QVERIFY(page.headers.value(u"content-type"_s).startsWith(u"text/html"_s));
    QVERIFY(page.body.contains("<html"));
    QVERIFY(!page.body.contains("{base}"));

    // Put into the folder while the service runs, and served without a restart. The close() has to
    // come before the request, or the bytes could still sit in QFile's buffer.
    QFile own(m_service.bannerDir() + u"/own.html"_s);
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write("<html><body>own page</body></html>");
    own.close();
    const CurlResult mine = curl.get(QUrl(m_service.baseUrl() + u"/clients/own.html"_s));
    QCOMPARE(mine.status, 200);
    QCOMPARE(mine.body, QByteArray("<html><body>own page</body></html>"));

    // The catalogue lies right beside banner/: it must not be reachable from there.
    for (const QString &path :
         {u"/clients/../catalog.json"_s, u"/clients/%2e%2e/catalog.json"_s, u"/banner/..%2fcatalog.json"_s})
        QCOMPARE(curl.get(QUrl(m_service.baseUrl() + path), {u"--path-as-is"_s}).status, 404);
}

void TestDevService::plainHttpListenerAndRealFile()
{
    QTemporaryDir dir;
    QFile data(dir.filePath(u"real.dat"_s));
    QVERIFY(data.open(QIODevice::WriteOnly));
    // 70000 generated bytes and 4 more make 70004; the tail is not from the generator, so it shows
    // that the file itself is served.
    const QByteArray content = DevService::generatedBody(99, 70000) + "tail";
    data.write(content);
    data.close();
    QFile cat(dir.filePath(u"catalog.json"_s));
    QVERIFY(cat.open(QIODevice::WriteOnly));
    // The first file names no size, so the service takes it from real.dat, which lies beside the
    // catalogue. The second starts with a fault of its own, and its record replaces fields of the
    // answer: vf_idx as a number, drm_yn as null.
    cat.write(R"({"purchases":[{"vm_idx":"1","vv_idx":"2","vv_title":"t","files":[
        {"vf_idx":"3","name":"real.dat","vf_title":"real","path":"real.dat"},
        {"vf_idx":"4","name":"odd.bin","size":10,"faults":["status 410"],"record":{"vf_idx":4,"drm_yn":null}}]}]})");
    cat.close();

    DevService other;
    // Port 0 lets the system choose a free port, which httpPort() then tells. The other signing
    // key shows that apiUrl() signs with the key of its own service.
    QVERIFY(other.start(cat.fileName(), {u"--http-port"_s, u"0"_s, u"--signing-key"_s, u"abcdefghi"_s}));
    QVERIFY(other.httpPort() != 0);
    QCOMPARE(other.expectedBody(u"real.dat"_s), content);
    Curl curl(other);
    // From 69999 on there are 5 bytes: the last generated one and the tail.
    const CurlResult https = curl.get(other.fileUrl(u"real.dat"_s), {u"-H"_s, u"Range: bytes=69999-"_s});
    QCOMPARE(https.status, 206);
    QCOMPARE(https.body, content.mid(69999));
    QUrl plain = other.fileUrl(u"real.dat"_s);
    plain.setScheme(u"http"_s);
    plain.setPort(other.httpPort());
    const CurlResult http = curl.get(plain);
    QCOMPARE(http.status, 200);
    QCOMPARE(http.body, content);

    // The certificate names localhost too; the catalogue's faults and record fields apply.
    QUrl named = other.fileUrl(u"odd.bin"_s);
    // curl checks the host against the certificate; without localhost in it there would be status
    // 0, not 410.
    named.setHost(u"localhost"_s);
    QCOMPARE(curl.get(named).status, 410);
    const QJsonArray list =
        json(curl.get(other.apiUrl(u"buy_filelist_mac.php"_s, {{u"vm_idx"_s, u"1"_s}, {u"vv_idx"_s, u"2"_s}})).body)
            .value(u"data"_s)
            .toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toObject().value(u"vf_size"_s).toString(), QString::number(content.size()));
    // toInt() gives 0 for a text, so this also checks that the number stayed a number.
    QCOMPARE(list.at(1).toObject().value(u"vf_idx"_s).toInt(), 4);
    QVERIFY(list.at(1).toObject().value(u"drm_yn"_s).isNull());
}

void TestDevService::badCatalogueIsRefused()
{
    QTemporaryDir dir;
    QFile cat(dir.filePath(u"catalog.json"_s));
    QVERIFY(cat.open(QIODevice::WriteOnly));
    // The file name steps out of its folder, and a service with such a catalogue must not start.
    cat.write(R"({"purchases":[{"vm_idx":"1","vv_idx":"2","files":[{"vf_idx":"3","name":"../x","size":1}]}]})");
    cat.close();
    DevService other;
    // Has to be announced before the message comes; the test also fails if it never does.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"ended before listening"_s));
    QVERIFY(!other.start(cat.fileName()));
}

void TestDevService::unknownCommandIsAnError()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"ERR fault nosuch.bin clear"_s));
    QVERIFY(!m_service.command(u"fault nosuch.bin clear"_s));
    QVERIFY(m_service.lastReply().startsWith(u"ERR "_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"ERR fault alpha.bin drop-after x"_s));
    QVERIFY(!m_service.command(u"fault alpha.bin drop-after x"_s));
    // Bad commands must not end the service.
    QVERIFY(m_service.command(u"ping"_s));
}

QTEST_GUILESS_MAIN(TestDevService)
#include "tst_devservice.moc"
