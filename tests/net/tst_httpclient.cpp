/*
 * Sends HTTPS requests through HttpClient to a local test server and checks what the callback
 * receives: a full answer, or a transport error with its text. Requests to the server are built by
 * get() and mostly go through call(), which runs the event loop until the callback has come and
 * also checks how it came. The server is started once and shared, so the API routes set at the
 * start serve the whole class, while tests that need a file add their own. Tests that change the
 * process environment put it back before they check anything.
 */
#include "net/CurlEngine.h"
#include "net/HttpClient.h"

#include "TestHttpsServer.h"

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

class tst_HttpClient : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot first, cleanupTestCase() last and the tests between them in the order
    // declared here.
    void initTestCase();
    void cleanupTestCase();
    void okAnswer();
    void errorStatusIsNotAnEngineError();
    void unreachablePort();
    void untrustedCertificate();
    void idleTimeout();
    void steadySlowAnswerIsNotTimedOut();
    void oversizeBody_data();
    void oversizeBody();
    void deadContextGetsNoCallback();
    void connectionIsReused();
    void invalidAddress();
    void proxyFromEnvironment();

private:
    // An empty result means the callback was missing, repeated or on the wrong thread. A request
    // that failed still gives a response, with transportOk() false, so tests check the optional
    // first and the response after it.
    std::optional<HttpResponse> call(const HttpRequest &request);
    HttpRequest get(const QString &path) const;

    std::unique_ptr<TestHttpsServer> m_server;
};

void tst_HttpClient::initTestCase()
{
    QString why;
    m_server = TestHttpsServer::startTrusted(&why);
    QVERIFY2(m_server, qPrintable(why));
    m_server->setApi("/api/ok", 200, R"({"code":"000","data":[]})");
    m_server->setApi("/api/fail", 500, R"({"code":"999","msg":"broken"})");
    // Requested by idleTimeout(), whose one-second limit has to run out before this answer starts.
    m_server->setApi("/api/slow", 200, R"({"code":"000"})", 4000);
    m_server->setApi("/api/big", 200, std::string(4096, 'x'));
}

void tst_HttpClient::cleanupTestCase()
{
    m_server.reset();
}

HttpRequest tst_HttpClient::get(const QString &path) const
{
    HttpRequest request;
    request.url = m_server->url(path);
    return request;
}

std::optional<HttpResponse> tst_HttpClient::call(const HttpRequest &request)
{
    std::optional<HttpResponse> answer;
    int calls = 0;
    bool onMain = false;
    // The lambda writes to locals of this function, so call() has to stay in its wait until the
    // answer is in.
    HttpClient::send(request, this, [&](const HttpResponse &response) {
        ++calls;
        // The test object lives on the main thread, so its thread() is the one the callback must
        // run on.
        onMain = QThread::currentThread() == thread();
        answer = response;
    });
    // qWaitFor() processes events while it waits, so a callback queued for this thread can run; a
    // plain sleep would block it.
    if (!QTest::qWaitFor([&] { return calls > 0; }, 30000))
        return std::nullopt;
    QTest::qWait(50); // a second callback would show up here
    if (calls != 1 || !onMain)
        return std::nullopt;
    return answer;
}

void tst_HttpClient::okAnswer()
{
    const auto response = call(get(u"/api/ok"_s));
    QVERIFY(response);
    QVERIFY2(response->transportOk(), qPrintable(response->errorText));
    QCOMPARE(response->statusCode, 200);
    QVERIFY(response->statusOk());
    QCOMPARE(response->body, QByteArray(R"({"code":"000","data":[]})"));
    QCOMPARE(response->header("content-type"), QByteArray("application/json"));
    QCOMPARE(response->url, m_server->url(u"/api/ok"_s));
}

void tst_HttpClient::errorStatusIsNotAnEngineError()
{
    // A 500 is still a complete HTTP exchange: transportOk() holds and the body is kept, and just
    // statusOk() turns false.
    const auto response = call(get(u"/api/fail"_s));
    QVERIFY(response);
    QVERIFY2(response->transportOk(), qPrintable(response->errorText));
    QCOMPARE(response->statusCode, 500);
    QVERIFY(!response->statusOk());
    QCOMPARE(response->body, QByteArray(R"({"code":"999","msg":"broken"})"));
}

void tst_HttpClient::unreachablePort()
{
    QTcpServer probe;
    // With no port given the system picks a free one, which is then known to be unused once the
    // probe closes.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close(); // nobody listens there now
    HttpRequest request;
    request.url = QUrl(u"https://127.0.0.1:%1/api/ok"_s.arg(port));
    const auto response = call(request);
    QVERIFY(response);
    QVERIFY(!response->transportOk());
    // No HTTP answer arrived, so there is no status to report and the field stays 0.
    QCOMPARE(response->statusCode, 0);
    QVERIFY2(response->errorText.contains(u"connect"_s, Qt::CaseInsensitive), qPrintable(response->errorText));
}

void tst_HttpClient::untrustedCertificate()
{
    // Trust is read once per engine: a new one starts without the extra file, and another after.
    const QByteArray caFile = qgetenv("TORVANE_CA_FILE");
    qunsetenv("TORVANE_CA_FILE");
    CurlEngine::shutdownShared();
    const auto response = call(get(u"/api/ok"_s));
    // Restored before the first check, because a failing QVERIFY returns from the function and
    // would leave the later tests without the extra trust.
    qputenv("TORVANE_CA_FILE", caFile);
    CurlEngine::shutdownShared();
    QVERIFY(response);
    QVERIFY(!response->transportOk());
    // The TLS handshake fails before any HTTP is exchanged, hence neither a status nor a body.
    QCOMPARE(response->statusCode, 0);
    QVERIFY(response->body.isEmpty());
    QVERIFY2(response->errorText.contains(u"certificate"_s, Qt::CaseInsensitive), qPrintable(response->errorText));
}

void tst_HttpClient::idleTimeout()
{
    HttpRequest request = get(u"/api/slow"_s);
    request.timeoutSeconds = 1;
    const auto response = call(request);
    QVERIFY(response);
    QVERIFY(!response->transportOk());
    // The text has to name the silence as the cause, which sets this error apart from other
    // transport failures.
    QVERIFY2(response->errorText.contains(u"idle"_s), qPrintable(response->errorText));
}

void tst_HttpClient::steadySlowAnswerIsNotTimedOut()
{
    // 4000 bytes a second, in pieces 50 ms apart: three seconds in all, never a second without a byte.
    TestHttpsServer::Fault slow;
    slow.bytesPerSecond = 4000;
    m_server->setFile("steady.bin", std::string(12000, 's'), "\"s1\"");
    m_server->setFault("steady.bin", slow);
    HttpRequest request = get(u"/files/steady.bin"_s);
    // A limit on the total time would cut this off after about 4000 of the 12000 bytes; a limit on
    // silence lets it finish.
    request.timeoutSeconds = 1;
    const auto response = call(request);
    QVERIFY(response);
    QVERIFY2(response->transportOk(), qPrintable(response->errorText));
    QCOMPARE(response->body.size(), 12000);
}

void tst_HttpClient::oversizeBody_data()
{
    QTest::addColumn<bool>("chunked");
    // With an announced length the excess can be known from the headers; without one it shows only
    // by counting the bytes that arrive.
    QTest::newRow("announced length") << false;
    QTest::newRow("no length") << true;
}

void tst_HttpClient::oversizeBody()
{
    QFETCH(bool, chunked);
    TestHttpsServer::Fault fault;
    fault.noLength = chunked;
    m_server->setFile("big.bin", std::string(8192, 'b'), "\"b1\"");
    m_server->setFault("big.bin", fault);
    HttpRequest request = get(u"/files/big.bin"_s);
    request.maxBodyBytes = 4096;
    const auto response = call(request);
    QVERIFY(response);
    QVERIFY(!response->transportOk());
    QVERIFY2(response->errorText.contains(u"4096"_s), qPrintable(response->errorText));
    // What arrived before the limit was hit is not handed out as if it were a body.
    QVERIFY(response->body.isEmpty());

    request.maxBodyBytes = 8192; // exactly the limit is fine
    // The fault of this row is still set, so the limit is tested both ways: 8192 bytes fail
    // against 4096 and pass against 8192.
    const auto whole = call(request);
    QVERIFY(whole);
    QVERIFY2(whole->transportOk(), qPrintable(whole->errorText));
    QCOMPARE(whole->body.size(), 8192);
}

void tst_HttpClient::deadContextGetsNoCallback()
{
    // Declared before the send and alive to the end of the test, so a callback that wrongly runs
    // during the waits below is counted.
    int calls = 0;
    auto context = std::make_unique<QObject>();
    HttpClient::send(get(u"/api/ok"_s), context.get(), [&](const HttpResponse &) { ++calls; });
    // No events are processed between send() and this line, so the context is gone before this
    // thread can run a queued callback.
    context.reset();
    // A guarded call that outlives its context; a later call shows the answer has been handled.
    QVERIFY(call(get(u"/api/ok"_s)));
    QTest::qWait(200);
    QCOMPARE(calls, 0);
}

void tst_HttpClient::connectionIsReused()
{
    // Drops the requests of earlier tests, so the two hits counted below are the two calls made
    // here.
    m_server->clearHits();
    QVERIFY(call(get(u"/api/ok"_s)));
    QVERIFY(call(get(u"/api/ok"_s)));
    const auto hits = m_server->hits();
    QCOMPARE(hits.size(), size_t(2));
    // A new TCP connection would come from another client port. call() returns only after its
    // answer, so the first connection is idle when the second request starts.
    QCOMPARE(hits[0].remotePort, hits[1].remotePort);
}

void tst_HttpClient::invalidAddress()
{
    HttpRequest request;
    request.url = QUrl(u"not a url"_s);
    // A bad address must still end in one callback on this thread, as call() demands, and not in
    // silence.
    const auto response = call(request);
    QVERIFY(response);
    QVERIFY(!response->transportOk());
    HttpRequest ftp;
    ftp.url = QUrl(u"ftp://127.0.0.1/x"_s);
    const auto refused = call(ftp);
    QVERIFY(refused);
    QVERIFY(!refused->transportOk());
}

void tst_HttpClient::proxyFromEnvironment()
{
    // A proxy that records the tunnel request and refuses it.
    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    QByteArray seen;
    // The proxy lives on this thread, so it answers only while call() runs the event loop.
    connect(&proxy, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *socket = proxy.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&seen, socket] {
            seen += socket->readAll();
            // The request head may come in several pieces; the blank line marks its end, so the
            // refusal is not sent before that.
            if (seen.contains("\r\n\r\n")) {
                socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
    });
    const QByteArray noProxy = qgetenv("no_proxy");
    qunsetenv("no_proxy");
    qputenv("https_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.serverPort()));
    const auto response = call(get(u"/api/ok"_s));
    qunsetenv("https_proxy");
    qputenv("no_proxy", noProxy);
    QVERIFY(response);
    QVERIFY(!response->transportOk());
    // For HTTPS the client asks the proxy for a tunnel to the target, so the first line names the
    // test server's port and not the proxy's.
    const QByteArray expected = "CONNECT 127.0.0.1:" + QByteArray::number(m_server->port());
    QVERIFY2(seen.startsWith(expected), seen.constData());
}

QTEST_GUILESS_MAIN(tst_HttpClient)
#include "tst_httpclient.moc"
