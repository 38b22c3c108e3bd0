/*
 * Drives ZubNetwork end to end against a DevService that the test starts itself: signing, sending,
 * decoding, logging and the callback. A test sets how the service answers with a command, sends a
 * request and then looks at three sides: the outcome seen by the callback, the requests the
 * service recorded, and the captured standard output. The output also serves as a signal, since
 * some answers are dropped without a callback. Settings and recordings are reset before each test,
 * and the service's answers and the environment after it.
 */
#include "DevService.h"
#include "StdoutCapture.h"
#include "display/AlertPresenter.h"
#include "display/Alerts.h"
#include "net/CurlEngine.h"
#include "platform/NotificationCenter.h"
#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"
#include "service/ZubNetworkConfig.h"
#include "shell/LoginSession.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Keeps the message alone; the informative text is left out because no test here looks at it.
class RecordingPresenter : public AlertPresenter
{
public:
    void present(const QString &message, const QString &) override { shown << message; }
    QStringList shown;
};

// Filled by the callback and read by the waiting test. The counter tells a callback without a
// result from no callback at all.
struct Outcome
{
    int calls = 0;
    std::optional<ZubNetworkResult> result;
};

// The line of 103 dashes that opens and closes a log block, so two of them in the output mean that
// the block is complete.
const QString rule = QString(103, u'-');

// The request target of a REQUEST line: "REQUEST GET <target> range=...".
QString targetOf(const QString &requestLine)
{
    // Fields count from 0, so the target is field 2. It holds no blanks of its own, because they
    // are escaped as %20.
    return requestLine.section(u' ', 2, 2);
}

// Splits first and decodes afterwards, so an escaped separator stays inside its value:
// `vv_idx=9999%26x%3D1` gives one item with the value `9999&x=1`. A target without a question mark
// gives an empty map.
QMap<QString, QString> queryOf(const QString &target)
{
    QMap<QString, QString> items;
    const QString query = target.section(u'?', 1);
    if (query.isEmpty())
        return items;
    for (const QString &pair : query.split(u'&')) {
        const QString name = pair.section(u'=', 0, 0);
        // Takes everything after the first equals sign, so further ones remain part of the value.
        const QString value = pair.section(u'=', 1);
        items.insert(QUrl::fromPercentEncoding(name.toLatin1()), QUrl::fromPercentEncoding(value.toLatin1()));
    }
    return items;
}

// The default index is one the service knows and answers with three records; another index lets a
// test ask for something that was not bought.
QVariantMap fileListParams(const QString &vvIdx = u"2002"_s)
{
    return {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, vvIdx}, {u"limit"_s, u"0"_s}, {u"offset"_s, u"200"_s}};
}
}

class tst_zub_network : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void signedRequestArrives();
    void valueCannotChangeTheQuery();
    void logBlock();
    void requestWithoutParameters();
    void answerModes_data();
    void answerModes();
    void fileListCodes_data();
    void fileListCodes();
    void loggingOffStillPrintsErrors();
    void unreachableHost();
    void untrustedCertificate();
    void serverThatNeverAnswers();
    void destroyedContextGetsNoCallback();

private:
    // Sends the call and waits until its answer was handled (the log block or an error line).
    Outcome call(ZubApiRoute route, const std::optional<QVariantMap> &params, StdoutCapture &capture,
                 ZubNetwork::NonObjectAnswer nonObject = ZubNetwork::NonObjectAnswer::Dropped);
    bool waitHandled(StdoutCapture &capture, const Outcome &outcome, int timeoutMs = 20000);

    DevService m_service;
    RecordingPresenter m_presenter;
    QStringList m_logouts;
    // Expected in the query of each request next to its own parameters, until a test replaces them
    // in the configuration.
    const QVariantMap m_common{{u"device_id"_s, u"DEVICE-1"_s},
                               {u"version"_s, u"105"_s},
                               {u"vrAgent"_s, u"linux"_s},
                               {u"torvaneApp"_s, u"macdownloader"_s}};
};

void tst_zub_network::initTestCase()
{
    ZubNetwork::setLogoutHandler(&LoginSession::logout); // as the launch installs it
    QVERIFY(m_service.start());
    // Points the client at this service and its certificate through environment variables, so it
    // has to come before the first request.
    m_service.applyToEnvironment();
    Alerts::setPresenter(&m_presenter);
    NotificationCenter::defaultCenter().addObserver(
        LoginSession::logoutNotification(), this, [this](const Notification &n) { m_logouts << n.object.toString(); });
}

void tst_zub_network::cleanupTestCase()
{
    // The presenter is a member of this object, so its registration must end before the object
    // does.
    Alerts::setPresenter(nullptr);
    m_service.stop();
}

void tst_zub_network::init()
{
    // Some tests empty the common parameters or switch logging off. Both are shared settings, so
    // they are set again before each test.
    ZubNetworkConfig::shared().setCommonParameters(m_common);
    ZubNetworkConfig::shared().setLogEnabled(true);
    m_presenter.shown.clear();
    m_logouts.clear();
    m_service.clearRequests();
}

void tst_zub_network::cleanup()
{
    // Qt Test runs this even when a check has failed and the test returned early. Otherwise a mode
    // such as status500 or a changed host name would reach the next test.
    m_service.command(u"api buy_filelist_mac.php clear"_s);
    m_service.command(u"api appver.php clear"_s);
    m_service.applyToEnvironment();
}

// Polls for the first sign that the answer was handled. That is the callback, or a complete log
// block for answers dropped without a callback, or, with logging off, any output at all, which is
// then an error line. Returns false when the time runs out.
bool tst_zub_network::waitHandled(StdoutCapture &capture, const Outcome &outcome, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QString text = capture.text();
        if (outcome.calls > 0 || text.count(rule) >= 2
            || (!ZubNetworkConfig::shared().isLogEnabled() && !text.isEmpty()))
            return true;
        // qWait runs the event loop; a plain sleep would keep the answer from being processed.
        QTest::qWait(10);
    }
    return false;
}

Outcome tst_zub_network::call(ZubApiRoute route, const std::optional<QVariantMap> &params, StdoutCapture &capture,
                              ZubNetwork::NonObjectAnswer nonObject)
{
    // The callback holds its own share, so an answer that comes after the time limit still writes
    // to a living object.
    auto outcome = std::make_shared<Outcome>();
    ZubNetwork::request(
        ZubApiRoutes::url(route), params, this,
        [outcome](const std::optional<ZubNetworkResult> &r) {
            ++outcome->calls;
            outcome->result = r;
        },
        nonObject);
    if (!waitHandled(capture, *outcome))
        qWarning("no answer handled within the time limit");
    // A callback that should not come would come in the same turn: give the loop a few more.
    QTest::qWait(50);
    // Returns a copy, which later callbacks cannot change.
    return *outcome;
}

void tst_zub_network::signedRequestArrives()
{
    StdoutCapture capture;
    const Outcome outcome = call(ZubApiRoute::buyFilelistMac, fileListParams(), capture);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(outcome.result);
    QCOMPARE(outcome.result->resultCode, std::optional<QString>(u"000"_s));
    QCOMPARE(outcome.result->resultData.value(u"data"_s).toArray().size(), 3);

    QVERIFY(m_service.waitForRequest(u"/qelmo/native/buy_filelist_mac.php?"_s));
    const QStringList lines = m_service.requests();
    // One call must lead to one request, without a repeat.
    QCOMPARE(lines.size(), 1);
    const QMap<QString, QString> query = queryOf(targetOf(lines.first()));
    QVariantMap expected = m_common;
    // The two maps have no name in common, so the merged one holds 4 + 4 = 8 entries.
    expected.insert(fileListParams());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(query.value(it.key()), it.value().toString());
    // The two extra items are vSt and vMd, the signature, which makes 10 in all.
    QCOMPARE(query.size(), expected.size() + 2);
    // The signature is the MD5 of the signing key followed by vSt. The test computes it again from
    // the vSt that arrived, so it does not depend on the clock.
    QCOMPARE(query.value(u"vMd"_s), DevService::md5Hex(m_service.signingKey() + query.value(u"vSt"_s)));
}

void tst_zub_network::valueCannotChangeTheQuery()
{
    // Were "&" and "=" not escaped, the server would read vv_idx "2002" and find the purchase.
    StdoutCapture capture;
    QVariantMap params = fileListParams(u"9999&vv_idx=2002"_s);
    // Holds the characters that have a meaning in a query, plus a blank and letters outside ASCII,
    // which must travel as escaped UTF-8.
    params.insert(u"note"_s, u"a+b c#d%e 한글"_s);
    const Outcome outcome = call(ZubApiRoute::buyFilelistMac, params, capture);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(outcome.result);
    QCOMPARE(outcome.result->resultCode, std::optional<QString>(u"903"_s));
    QVERIFY(m_service.waitForRequest(u"buy_filelist_mac.php"_s));
    const QString target = targetOf(m_service.requests().first());
    // Many servers read a bare plus sign as a blank, and a bare # would start the fragment, which
    // is not sent, so the rest of the query would be lost.
    QVERIFY2(!target.contains(u'+') && !target.contains(u'#'), qPrintable(target));
    QVERIFY(target.contains(u"a%2Bb%20c%23d%25e%20"_s));
    const QMap<QString, QString> query = queryOf(target);
    QCOMPARE(query.value(u"vv_idx"_s), u"9999&vv_idx=2002"_s);
    QCOMPARE(query.value(u"note"_s), u"a+b c#d%e 한글"_s);
}

void tst_zub_network::logBlock()
{
    StdoutCapture capture;
    // Built just for comparison and not sent: it supplies the address that the log line must show.
    const HttpRequest sent = ZubNetwork::makeRequest(ZubApiRoutes::url(ZubApiRoute::buyFilelistMac), fileListParams());
    const Outcome outcome = call(ZubApiRoute::buyFilelistMac, fileListParams(), capture);
    QCOMPARE(outcome.calls, 1);
    const QStringList lines = capture.lines();
    // The block is the rule, the request, the parameters, the response and the rule again.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], rule);
    QVERIFY2(
        lines[1].startsWith(u"[Request]: GET https://"_s + m_service.host() + u"/qelmo/native/buy_filelist_mac.php?"_s),
        qPrintable(lines[1]));
    // Same parameters, possibly another second: compare all but the signature.
    QCOMPARE(lines[1].section(u'?', 0, 0),
             u"[Request]: GET "_s + QString::fromLatin1(sent.url.toEncoded()).section(u'?', 0, 0));
    // The parameters travel in the address shown one line above, so this line says nil although
    // the call had some.
    QCOMPARE(lines[2], u"[Parameters]: nil"_s);
    QVERIFY2(lines[3].startsWith(u"[Response]: "_s), qPrintable(lines[3]));
    QVERIFY(lines[3].contains(u"Status Code: 200"_s));
    QCOMPARE(lines[4], rule);
    // The log shows the signed address, but the key that made the signature must not appear in it.
    QVERIFY(!capture.text().contains(m_service.signingKey()));
}

void tst_zub_network::requestWithoutParameters()
{
    // The common parameters must be emptied too, because they alone would already give the request
    // a query.
    ZubNetworkConfig::shared().setCommonParameters({});
    StdoutCapture capture;
    const Outcome outcome = call(ZubApiRoute::appver, std::nullopt, capture);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(outcome.result);
    QCOMPARE(outcome.result->resultCode, std::optional<QString>(u"000"_s));
    QVERIFY(m_service.waitForRequest(u"appver.php"_s));
    // With nothing to send there is no query at all: neither a question mark nor the signature
    // items.
    QCOMPARE(targetOf(m_service.requests().first()), u"/qelmo/native/appver.php"_s);
}

void tst_zub_network::answerModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("calls");
    QTest::addColumn<bool>("hasResult");
    QTest::addColumn<QString>("errorLine"); // the line after the block; empty: none
    QTest::addColumn<bool>("optIn");        // the caller asked to hear of answers that are no object
    // The status decides before the body does: valid JSON that comes with a 500 still gives no
    // result.
    QTest::newRow("status 500 with JSON")
        << u"status500"_s << 1 << false << u"Response status code was unacceptable: 500."_s << false;
    // By default an answer that is JSON but no object is logged and then dropped: no callback and
    // no error line. Callers that opt in get one callback without a result, and the error line.
    QTest::newRow("array") << u"array"_s << 0 << false << QString() << false;
    QTest::newRow("number") << u"non-object"_s << 0 << false << QString() << false;
    QTest::newRow("array, opted in") << u"array"_s << 1 << false << u"error : the answer is not a JSON object"_s
                                     << true;
    QTest::newRow("number, opted in") << u"non-object"_s << 1 << false << u"error : the answer is not a JSON object"_s
                                      << true;
    QTest::newRow("object, opted in") << u"number-code"_s << 1 << true << QString() << true;
    QTest::newRow("number code") << u"number-code"_s << 1 << true << QString() << false;
    // Only the start of the line is compared, because the parser's own message follows. The star
    // in the next row accepts whatever text the line has.
    QTest::newRow("malformed") << u"malformed"_s << 1 << false << u"error : "_s << false;
    QTest::newRow("huge") << u"huge"_s << 1 << false << u"*"_s << false;
}

void tst_zub_network::answerModes()
{
    QFETCH(QString, mode);
    QFETCH(int, calls);
    QFETCH(bool, hasResult);
    QFETCH(QString, errorLine);
    QFETCH(bool, optIn);
    QVERIFY(m_service.command(u"api buy_filelist_mac.php "_s + mode));
    StdoutCapture capture;
    const Outcome outcome = call(ZubApiRoute::buyFilelistMac, fileListParams(), capture,
                                 optIn ? ZubNetwork::NonObjectAnswer::Failure : ZubNetwork::NonObjectAnswer::Dropped);
    QCOMPARE(outcome.calls, calls);
    QCOMPARE(outcome.result.has_value(), hasResult);
    if (hasResult) {
        // The number 0 is not taken as a result code, so the field stays empty, but the decoded
        // object still carries the original value.
        QVERIFY(!outcome.result->resultCode);
        QCOMPARE(outcome.result->resultData.value(u"code"_s).toDouble(), 0.0);
    }
    const QStringList lines = capture.lines();
    // The size is tested first, so the lines read here and below exist. The block must be complete
    // even when the answer was dropped.
    QVERIFY2(lines.size() >= 5 && lines[0] == rule && lines[4] == rule, qPrintable(capture.text()));
    if (errorLine.isEmpty()) {
        QCOMPARE(lines.size(), 5);
    } else {
        // The error is printed after the closing rule, which makes it the sixth line.
        QCOMPARE(lines.size(), 6);
        QVERIFY(!lines[5].isEmpty());
        if (errorLine != u"*"_s)
            QVERIFY2(lines[5].startsWith(errorLine), qPrintable(lines[5]));
    }
    // The process is still fine: the next call goes through.
    QVERIFY(m_service.command(u"api buy_filelist_mac.php clear"_s));
    // A fresh capture is needed because waitHandled counts rule lines; the two from the first
    // answer would end the wait at once.
    StdoutCapture again;
    const Outcome next = call(ZubApiRoute::buyFilelistMac, fileListParams(), again);
    QVERIFY(next.result && next.result->resultCode == u"000"_s);
}

void tst_zub_network::fileListCodes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("logouts");
    QTest::addColumn<QStringList>("alerts");
    QTest::newRow("017 with msg") << u"code 017 msg 세션이 만료되었습니다"_s << QStringList{u"세션이 만료되었습니다"_s}
                                  << QStringList();
    QTest::newRow("017 without msg") << u"code 017"_s << QStringList{QString()} << QStringList();
    QTest::newRow("other code") << u"code 903 msg 구매 내역이 없습니다"_s << QStringList()
                                << QStringList{u"구매 내역이 없습니다"_s};
}

void tst_zub_network::fileListCodes()
{
    QFETCH(QString, command);
    QFETCH(QStringList, logouts);
    QFETCH(QStringList, alerts);
    QVERIFY(m_service.command(u"api buy_filelist_mac.php "_s + command));
    int calls = 0;
    // Starts with a value, so the later check for an empty one shows that the callback really
    // passed on no list.
    std::optional<QList<List::FileRef>> list = QList<List::FileRef>();
    ZubNetwork::request(ZubApiRoutes::url(ZubApiRoute::buyFilelistMac), fileListParams(), this,
                        [&](const std::optional<ZubNetworkResult> &result) {
                            ZubNetwork::handleFileListResult(result, [&](const auto &l) {
                                ++calls;
                                list = l;
                            });
                        });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
    QVERIFY(!list);
    QCOMPARE(m_logouts, logouts);
    // The alert is deferred to a later turn of the loop, so it is waited for, while the logout is
    // already recorded when the callback returns.
    QTRY_COMPARE(m_presenter.shown, alerts);
}

void tst_zub_network::loggingOffStillPrintsErrors()
{
    ZubNetworkConfig::shared().setLogEnabled(false);
    QVERIFY(m_service.command(u"api buy_filelist_mac.php status500"_s));
    StdoutCapture capture;
    const Outcome outcome = call(ZubApiRoute::buyFilelistMac, fileListParams(), capture);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(!outcome.result);
    // Just the error line is left: the switch removes the log block but not the report of a
    // failure.
    QCOMPARE(capture.lines(), QStringList{u"Response status code was unacceptable: 500."_s});

    // A good answer with logging off prints nothing at all.
    QVERIFY(m_service.command(u"api buy_filelist_mac.php clear"_s));
    // Removes the error line of the first call, so that the final comparison sees the second call
    // alone.
    capture.clear();
    auto ok = std::make_shared<Outcome>();
    ZubNetwork::request(ZubApiRoutes::url(ZubApiRoute::buyFilelistMac), fileListParams(), this, [ok](const auto &r) {
        ++ok->calls;
        ok->result = r;
    });
    // Waits for the callback itself, since a good answer leaves nothing in the output to wait for.
    QTRY_COMPARE_WITH_TIMEOUT(ok->calls, 1, 20000);
    QVERIFY(ok->result);
    QCOMPARE(capture.text(), QString());
}

void tst_zub_network::unreachableHost()
{
    // A second service is started and stopped just to obtain an address that was valid and no
    // longer has a service behind it. The shared one keeps running.
    DevService gone;
    QVERIFY(gone.start());
    const QString host = gone.host();
    gone.stop();
    // Overwrites the host set by initTestCase; cleanup() puts it back.
    qputenv("TORVANE_API_HOST", host.toUtf8());
    StdoutCapture capture;
    const Outcome outcome = call(ZubApiRoute::buyFilelistMac, fileListParams(), capture);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(!outcome.result);
    const QStringList lines = capture.lines();
    // A failed connection still gives the full block, with a response line, followed by one error
    // line.
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines[3].startsWith(u"[Response]: "_s));
    QVERIFY(!lines[5].isEmpty());
}

void tst_zub_network::untrustedCertificate()
{
    // Without the service's own CA file its self-signed certificate must be refused. Trust is
    // read once per engine: a new one is started without it, and another after the test.
    qunsetenv("TORVANE_CA_FILE");
    CurlEngine::shutdownShared();
    // The guard also runs when a check fails and the test returns early. The environment is
    // restored before the engine is shut down, so the next engine starts with the CA file in
    // place.
    const auto restore = qScopeGuard([this] {
        m_service.applyToEnvironment();
        CurlEngine::shutdownShared();
    });
    StdoutCapture capture;
    const Outcome outcome = call(ZubApiRoute::buyFilelistMac, fileListParams(), capture);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(!outcome.result);
    const QStringList lines = capture.lines();
    QCOMPARE(lines.size(), 6);
    QVERIFY(!lines[5].isEmpty());
    // The service never saw a request over the refused connection.
    QVERIFY(m_service.command(u"ping"_s));
    QVERIFY(m_service.requests().isEmpty());
}

void tst_zub_network::serverThatNeverAnswers()
{
    QVERIFY(m_service.command(u"api appver.php stall"_s));
    // Built and sent in two steps, unlike the other tests, because the time limit has to be
    // changed in between.
    HttpRequest request = ZubNetwork::makeRequest(ZubApiRoutes::url(ZubApiRoute::appver), std::nullopt);
    request.timeoutSeconds = 2; // the real 60 s idle limit, shortened for the test
    StdoutCapture capture;
    auto outcome = std::make_shared<Outcome>();
    ZubNetwork::send(request, this, [outcome](const auto &r) {
        ++outcome->calls;
        outcome->result = r;
    });
    // Waits up to 30 s for a limit of 2 s, which leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 30000);
    QVERIFY(!outcome->result);
    const QStringList lines = capture.lines();
    QCOMPARE(lines.size(), 6);
    QVERIFY(!lines[5].isEmpty());
}

void tst_zub_network::destroyedContextGetsNoCallback()
{
    auto context = std::make_unique<QObject>();
    auto outcome = std::make_shared<Outcome>();
    StdoutCapture capture;
    ZubNetwork::request(ZubApiRoutes::url(ZubApiRoute::buyFilelistMac), fileListParams(), context.get(),
                        [outcome](const auto &r) {
                            ++outcome->calls;
                            outcome->result = r;
                        });
    // The event loop has not run since the request was made, so no answer can have been delivered
    // before the context is gone.
    context.reset();
    // The request must still reach the service: losing the context suppresses the callback, not
    // the request.
    QVERIFY(m_service.waitForRequest(u"buy_filelist_mac.php"_s));
    // Leaves time for the answer to return; without this wait the count would be 0 simply because
    // nothing had arrived yet.
    QTest::qWait(200);
    QCOMPARE(outcome->calls, 0);
}

QTEST_GUILESS_MAIN(tst_zub_network)
#include "tst_zub_network.moc"
