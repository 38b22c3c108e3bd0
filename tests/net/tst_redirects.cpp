/*
 * Checks which redirects are followed and which are refused, for API calls sent through HttpClient
 * and for file bodies fetched by the download session. Each test tells the service by command to
 * answer with a redirect, sends the request, and then compares the client's result with the
 * requests the service counted. The two paths have different rules: an API call is refused when it
 * leads to another host, a file download may change host, and both refuse plain HTTP. The service
 * runs for the whole class, while the session is opened and the request record cleared for each
 * test.
 */
#include "download/TransferFailureMapping.h"
#include "net/DownloadSession.h"
#include "net/HttpClient.h"

#include "DevService.h"
#include "SessionFixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Redirects of API calls and of file bodies, against the simulated service. Its certificate
// names both 127.0.0.1 and localhost, so https://localhost:PORT is another host that still
// passes the TLS check, and its plain listener stands for a downgrade to HTTP.
class tst_Redirects : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void apiCall_data();
    void apiCall();
    void fileBody_data();
    void fileBody();
    void resumeSendsRangeAgainAfterARedirect();

private:
    QString base(const QString &kind) const;
    std::shared_ptr<DownloadTask> startDownload(const QString &file);

    // Members are destroyed in reverse order, so the fixture goes before the service it talks to.
    DevService m_service;
    SessionFixture m_fixture;
};

void tst_Redirects::initTestCase()
{
    // Keeps a proxy set in the caller's environment from taking the loopback requests, under
    // either host name.
    qputenv("no_proxy", "127.0.0.1,localhost");
    QVERIFY(m_service.start({}, {u"--http-port"_s, u"0"_s}));
    // The plain listener was asked for with port 0, so a real number here shows that it came up.
    // The downgrade rows build their address from it.
    QVERIFY(m_service.httpPort() != 0);
    m_service.applyToEnvironment();
}

void tst_Redirects::init()
{
    QVERIFY(m_fixture.open());
    m_service.clearRequests();
}

// Also runs after a failed test. A redirect set without "once" stays armed until it is cleared
// here, as in the endless row of fileBody().
void tst_Redirects::cleanup()
{
    QString why;
    QVERIFY2(m_fixture.close(&why), qPrintable(why));
    QVERIFY(m_service.command(u"api appver.php clear"_s));
    for (const char *file : {"alpha.bin", "beta.bin"})
        QVERIFY(m_service.command(u"fault %1 clear"_s.arg(QLatin1StringView(file))));
}

// The address a redirect fault leads to, by the kind of place it stands for.
QString tst_Redirects::base(const QString &kind) const
{
    if (kind == u"same"_s)
        return m_service.baseUrl();
    if (kind == u"other host"_s)
        return u"https://localhost:%1"_s.arg(m_service.port());
    // Reached by any other word as well, so a misspelt kind in a data row would silently test
    // plain HTTP.
    return m_service.httpBaseUrl(); // "plain http"
}

std::shared_ptr<DownloadTask> tst_Redirects::startDownload(const QString &file)
{
    return m_fixture.start(m_service.fileUrl(file), file);
}

void tst_Redirects::apiCall_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("refusal"); // empty: followed
    QTest::addColumn<int>("requests");
    // Two requests: the one answered with the redirect and the one that follows it. A refused
    // redirect leaves just the first.
    QTest::newRow("same host and port: followed") << u"same"_s << QString() << 2;
    QTest::newRow("another host: refused") << u"other host"_s << u"another host"_s << 1;
    QTest::newRow("plain http: refused") << u"plain http"_s << u"HTTPS only"_s << 1;
}

void tst_Redirects::apiCall()
{
    QFETCH(QString, to);
    QFETCH(QString, refusal);
    QFETCH(int, requests);
    // "once" uses the redirect up on the first request, so the followed call to the same path gets
    // the real answer and not another 302.
    QVERIFY(m_service.command(u"api appver.php redirect %1 once"_s.arg(base(to))));

    HttpRequest request;
    request.url = m_service.apiUrl(u"appver.php"_s);
    std::optional<HttpResponse> answer;
    HttpClient::send(request, this, [&](const HttpResponse &response) { answer = response; });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);

    if (refusal.isEmpty()) {
        QVERIFY2(answer->transportOk(), qPrintable(answer->errorText));
        QCOMPARE(answer->statusCode, 200);
        // Text of the real answer, which shows that the client went on to the target and did not
        // return the redirect itself.
        QVERIFY(answer->body.contains("macdownload_ver"));
    } else {
        QVERIFY(!answer->transportOk());
        QVERIFY2(answer->errorText.contains(refusal), qPrintable(answer->errorText));
        QVERIFY(answer->body.isEmpty());
        // The message names the place, never the signed address.
        QVERIFY2(!answer->errorText.contains(u"vMd"_s), qPrintable(answer->errorText));
    }
    QVERIFY(m_service.command(u"ping"_s));
    QTRY_COMPARE(m_service.countRequests(u"appver.php"_s), requests);
    // Each row has a single 302: in the followed row the second request gets the real answer, in
    // the refused rows the 302 is all there is.
    QCOMPARE(m_service.countRequests(u"appver.php"_s, u"status=302"_s), 1);
}

void tst_Redirects::fileBody_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("once");
    QTest::addColumn<QString>("refusal"); // empty: followed to the whole file
    QTest::addColumn<int>("redirects");   // answers 302 the service gave
    QTest::newRow("another host: followed") << u"other host"_s << true << QString() << 1;
    QTest::newRow("https to http: refused") << u"plain http"_s << true << u"plain HTTP"_s << 1;
    // The first request and the five followed ones each get a 302, so the service counts 1 + 5 =
    // 6, and the sixth is the one refused.
    QTest::newRow("endless: refused after 5") << u"same"_s << false << u"More than 5 redirects"_s << 6;
}

void tst_Redirects::fileBody()
{
    QFETCH(QString, to);
    QFETCH(bool, once);
    QFETCH(QString, refusal);
    QFETCH(int, redirects);
    // The second placeholder brings its own leading space, so an empty one leaves no blank at the
    // end of the command.
    QVERIFY(m_service.command(u"fault alpha.bin redirect %1%2"_s.arg(base(to), once ? u" once"_s : QString())));

    auto task = startDownload(u"alpha.bin"_s);
    QVERIFY(m_fixture.waitDone(task));
    const auto error = m_fixture.delegate().completion(task.get())->error;
    if (refusal.isEmpty()) {
        // The inner condition keeps the description from being read through an empty optional when
        // there is no error.
        QVERIFY2(!error, error ? qPrintable(error->description) : "");
        QVERIFY(m_fixture.delegate().finish(task.get())->content == m_service.expectedBody(u"alpha.bin"_s));
        QTRY_COMPARE(m_service.countRequests(u"alpha.bin"_s, u"status=200"_s), 1);
    } else {
        QVERIFY(error);
        QCOMPARE(error->kind, DownloadError::Kind::Transport);
        // Refused again on every try: the queue ends the entry instead of retrying.
        QCOMPARE(TransferFailureMapping::fromError(*error).kind, TransferFailure::Kind::RedirectRefused);
        QVERIFY2(error->description.contains(refusal), qPrintable(error->description));
        // A refused download must not hand over a finished file.
        QVERIFY(!m_fixture.delegate().finish(task.get()));
        QVERIFY(m_service.command(u"ping"_s));
        // Zero cannot be waited for: a retrying compare would pass on its first look, so the ping
        // goes first and this compares once.
        QCOMPARE(m_service.countRequests(u"alpha.bin"_s, u"status=200"_s), 0);
    }
    QTRY_COMPARE(m_service.countRequests(u"alpha.bin"_s, u"status=302"_s), redirects);
}

void tst_Redirects::resumeSendsRangeAgainAfterARedirect()
{
    constexpr qint64 pausedAt = 300000;
    // The service stops sending at a known byte, which fixes the size of the partial file and so
    // the range expected later.
    QVERIFY(m_service.command(u"fault beta.bin stall-after %1"_s.arg(pausedAt)));
    const std::optional<QByteArray> resumeData = m_fixture.cancelForResumeData(startDownload(u"beta.bin"_s), pausedAt);
    QVERIFY(resumeData);

    QVERIFY(m_service.command(u"fault beta.bin clear"_s));
    QVERIFY(m_service.command(u"fault beta.bin redirect %1 once"_s.arg(base(u"other host"_s))));
    // Forgets the requests of the paused download, so the counts below belong to the resume alone.
    m_service.clearRequests();
    auto resumed = m_fixture.resume(*resumeData, m_service.fileUrl(u"beta.bin"_s), u"beta.bin"_s);
    QVERIFY(m_fixture.waitDone(resumed));
    const auto error = m_fixture.delegate().completion(resumed.get())->error;
    QVERIFY2(!error, error ? qPrintable(error->description) : "");
    QVERIFY(m_fixture.delegate().finish(resumed.get())->content == m_service.expectedBody(u"beta.bin"_s));
    // The quote after if-range= means that an entity tag is sent, since a date would not be
    // quoted.
    const QString range = u"range=bytes=%1- if-range=\""_s.arg(pausedAt);
    QTRY_COMPARE(m_service.countRequests(range, u"status=302"_s), 1);
    // The request after the redirect must repeat both headers. Without the range the new host
    // would send the whole file with status 200 instead of the rest with 206.
    QTRY_COMPARE(m_service.countRequests(range, u"status=206"_s), 1);
}

QTEST_GUILESS_MAIN(tst_Redirects)
#include "tst_redirects.moc"
