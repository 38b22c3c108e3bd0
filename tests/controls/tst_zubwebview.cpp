#include "BannerTestServer.h"
#include "TestCertificates.h"

#include "controls/ZubWebPage.h"
#include "controls/ZubWebview.h"

#include <QDesktopServices>
#include <QImage>
#include <QTcpServer>
#include <QWebEngineView>
#include <QtTest>

using namespace Qt::StringLiterals;

// Stands in for the desktop: records what would have been opened in another program.
class DesktopCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class TestZubWebview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void environment();
    void loadPageFillsTheBanner();
    void ordinaryLinkLoadsInPlace();
    void jscallLoadsTheRewrittenAddress();
    void goEventOpensTheBrowserAndReturns();
    void goEventBeforeAnyPageReloadsNothing();
    void otherLinksAreDroppedWithoutAFault();
    void popupOpensOverTheBannerAndCloses();
    void popupWhoseFirstNavigationIsJscall();
    void popupWhoseFirstNavigationIsGoEvent();
    void failedLoadIsReported();
    void requestTimesOut();
    void certificateFromTheCaFile();

private:
    ZubWebPage *page(QWebEngineView *view) const { return static_cast<ZubWebPage *>(view->page()); }
    ZubWebPage *bannerPage() const { return page(m_banner->webView()); }
    bool loadBanner(const QString &path);
    bool waitForPage(QWebEngineView *view, const QString &title);
    QVariant run(QWebEngineView *view, const QString &script);
    bool click(const QString &id) { return run(m_banner->webView(), u"document.getElementById('"_s + id + u"').click(); 1"_s).toInt() == 1; }
    QColor centre();
    // Page requests since `start` (the engine's icon requests left out).
    QStringList pagesSince(qsizetype start) const;

    BannerTestServer m_server;
    DesktopCatcher m_desktop;
    std::unique_ptr<QWidget> m_window;
    ZubWebview *m_banner = nullptr;
};

void TestZubWebview::initTestCase()
{
    QVERIFY(m_server.start());
    for (const QString &scheme : {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"steam"_s, u"toapp"_s, u"jscall"_s})
        QDesktopServices::setUrlHandler(scheme, &m_desktop, "open");
}

void TestZubWebview::cleanupTestCase()
{
    for (const QString &scheme : {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"steam"_s, u"toapp"_s, u"jscall"_s})
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestZubWebview::init()
{
    m_desktop.opened.clear();
    m_window = std::make_unique<QWidget>();
    m_window->resize(400, 300);
    m_banner = new ZubWebview(m_window.get());
    m_banner->setGeometry(0, 0, 400, 300);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestZubWebview::cleanup()
{
    m_window.reset();
    m_banner = nullptr;
}

bool TestZubWebview::waitForPage(QWebEngineView *view, const QString &title)
{
    return QTest::qWaitFor([&] { return view->title() == title; }, 20000)
        && QTest::qWaitFor([&] { return run(view, u"document.readyState"_s).toString() == u"complete"; }, 20000);
}

bool TestZubWebview::loadBanner(const QString &path)
{
    m_banner->loadPage(ZubWebview::makeRequest(m_server.url(path)));
    return waitForPage(m_banner->webView(), path.mid(1));
}

QVariant TestZubWebview::run(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    QPointer<QWebEngineView> guard(view);
    view->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done || !guard; }, 10000))
        qWarning("script did not answer: %s", qPrintable(script));
    return result;
}

QStringList TestZubWebview::pagesSince(qsizetype start) const
{
    QStringList pages = m_server.requests().mid(start);
    pages.removeAll(u"/favicon.ico"_s);
    return pages;
}

QColor TestZubWebview::centre()
{
    return m_banner->grab().toImage().pixelColor(200, 150);
}

void TestZubWebview::environment()
{
    // The wrapper turns the sandbox off as root; prepareEnvironment keeps what is set.
    const QByteArray before = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    ZubWebview::prepareEnvironment();
    if (::geteuid() == 0)
        QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1"_ba);
    else
        QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), before);

    const QNetworkRequest request = ZubWebview::makeRequest(QUrl(u"https://www.example.test/clients/client_banner.html"_s));
    QCOMPARE(request.transferTimeout(), 60000);
    QCOMPARE(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::PreferNetwork));
}

void TestZubWebview::loadPageFillsTheBanner()
{
    QVERIFY(!m_banner->redirectURL());
    QVERIFY(m_banner->webView());
    QVERIFY(loadBanner(u"/banner"_s));
    QVERIFY(m_banner->redirectURL());
    QCOMPARE(m_banner->redirectURL()->url(), m_server.url(u"/banner"_s));
    QCOMPARE(m_banner->redirectURL()->transferTimeout(), 60000);
    QCOMPARE(m_banner->webView()->geometry(), m_banner->rect());
    QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(0, 255, 0), 10000);
}

void TestZubWebview::ordinaryLinkLoadsInPlace()
{
    QVERIFY(loadBanner(u"/banner"_s));
    QVERIFY(click(u"plain"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"second"_s));
    QCOMPARE(m_banner->webView()->url(), m_server.url(u"/second"_s));
    QVERIFY(m_desktop.opened.isEmpty());
}

void TestZubWebview::jscallLoadsTheRewrittenAddress()
{
    QVERIFY(loadBanner(u"/banner"_s));
    QSignalSpy failed(bannerPage(), &ZubWebPage::loadFailed);
    QVERIFY(click(u"jscall"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"target"_s));
    // The "#" no longer starts a fragment: it reached the server as %23.
    QCOMPARE(m_banner->webView()->url().toEncoded(), m_server.url(u"/target?x=1%23frag"_s).toEncoded());
    QCOMPARE(m_server.count(u"/target?x=1%23frag"_s), 1);
    QVERIFY(bannerPage()->lastRequest());
    QCOMPARE(bannerPage()->lastRequest()->url(), m_server.url(u"/target?x=1%23frag"_s));
    QCOMPARE(bannerPage()->lastRequest()->transferTimeout(), 60000);
    QCOMPARE(bannerPage()->timeoutMs(), 60000);
    // The cancelled "jscall" navigation is no failure.
    QCOMPARE(failed.size(), 0);
    // loadPage's request is still the page to return to.
    QCOMPARE(m_banner->redirectURL()->url(), m_server.url(u"/banner"_s));
    QVERIFY(m_desktop.opened.isEmpty());
}

void TestZubWebview::goEventOpensTheBrowserAndReturns()
{
    QVERIFY(loadBanner(u"/banner"_s));
    QVERIFY(click(u"plain"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"second"_s));
    const int bannerLoads = m_server.count(u"/banner"_s);

    QVERIFY(click(u"goevent"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.opened.size(), 1, 10000);
    QCOMPARE(m_desktop.opened.first().toEncoded(), m_server.url(u"/outside?y=2%23z"_s).toEncoded());
    QVERIFY(waitForPage(m_banner->webView(), u"banner"_s));
    QCOMPARE(m_server.count(u"/banner"_s), bannerLoads + 1);
    QCOMPARE(m_server.count(u"/outside?y=2%23z"_s), 0);
}

void TestZubWebview::goEventBeforeAnyPageReloadsNothing()
{
    // A page shown without loadPage: there is nothing to return to.
    m_banner->webView()->load(m_server.url(u"/second"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"second"_s));
    QVERIFY(!m_banner->redirectURL());
    const qsizetype requestsBefore = m_server.requests().size();
    QVERIFY(click(u"goevent"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.opened.size(), 1, 10000);
    // A load that follows shows that nothing was loaded in between.
    QVERIFY(click(u"plain"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!pagesSince(requestsBefore).isEmpty(), 10000);
    QCOMPARE(pagesSince(requestsBefore), QStringList{u"/second"_s});
    QCOMPARE(m_banner->webView()->url().path(), u"/second"_s);
}

void TestZubWebview::otherLinksAreDroppedWithoutAFault()
{
    QVERIFY(loadBanner(u"/banner"_s));
    QSignalSpy failed(bannerPage(), &ZubWebPage::loadFailed);
    const qsizetype requestsBefore = m_server.requests().size();
    for (const QString &id : {u"close"_s, u"loop"_s, u"mail"_s, u"app"_s, u"file"_s})
        QVERIFY(click(id));
    QVERIFY(click(u"plain"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"second"_s));
    // Nothing in between reached the server, the desktop, or another program.
    QCOMPARE(pagesSince(requestsBefore), QStringList{u"/second"_s});
    QVERIFY(m_desktop.opened.isEmpty());
    QCOMPARE(failed.size(), 0);
    QVERIFY(m_banner->popups().isEmpty());
}

void TestZubWebview::popupOpensOverTheBannerAndCloses()
{
    QVERIFY(loadBanner(u"/banner"_s));
    QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(0, 255, 0), 10000);
    QSignalSpy opened(m_banner, &ZubWebview::popupOpened);
    QSignalSpy closed(m_banner, &ZubWebview::popupClosed);

    run(m_banner->webView(), u"window.popup = window.open('/popup'); 1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
    QCOMPARE(m_banner->popups().size(), 1);
    QWebEngineView *popup = m_banner->popups().first();
    QVERIFY(waitForPage(popup, u"popup"_s));
    QTRY_COMPARE(popup->geometry(), m_banner->rect());
    QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(255, 0, 0), 10000);

    // A script closes it: it is removed and the banner shows again.
    run(popup, u"window.close(); 1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    QVERIFY(m_banner->popups().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(0, 255, 0), 10000);
    QCOMPARE(m_banner->webView()->title(), u"banner"_s);
}

void TestZubWebview::popupWhoseFirstNavigationIsJscall()
{
    QVERIFY(loadBanner(u"/banner"_s));
    QSignalSpy opened(m_banner, &ZubWebview::popupOpened);
    QSignalSpy closed(m_banner, &ZubWebview::popupClosed);
    run(m_banner->webView(),
        u"window.open('jscall://127.0.0.1:"_s + QString::number(m_server.port()) + u"/target?from=popup'); 1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    QCOMPARE(opened.size(), 1);
    QVERIFY(m_banner->popups().isEmpty());
    // The pop-up is gone; its address is loaded in the banner.
    QVERIFY(waitForPage(m_banner->webView(), u"target"_s));
    QCOMPARE(m_banner->webView()->url(), m_server.url(u"/target?from=popup"_s));
}

void TestZubWebview::popupWhoseFirstNavigationIsGoEvent()
{
    QVERIFY(loadBanner(u"/banner"_s));
    QVERIFY(click(u"plain"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"second"_s));
    QSignalSpy closed(m_banner, &ZubWebview::popupClosed);
    run(m_banner->webView(),
        u"window.open('toapp://goEvent:http://127.0.0.1:"_s + QString::number(m_server.port()) + u"/outside?p=1'); 1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.opened.size(), 1, 10000);
    QCOMPARE(m_desktop.opened.first(), m_server.url(u"/outside?p=1"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"banner"_s));
}

void TestZubWebview::failedLoadIsReported()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    QSignalSpy failed(bannerPage(), &ZubWebPage::loadFailed);
    m_banner->loadPage(ZubWebview::makeRequest(QUrl(u"http://127.0.0.1:"_s + QString::number(port) + u"/banner"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    QVERIFY(!failed.first().first().toString().isEmpty());
}

void TestZubWebview::requestTimesOut()
{
    QSignalSpy failed(bannerPage(), &ZubWebPage::loadFailed);
    m_banner->loadPage(ZubWebview::makeRequest(m_server.url(u"/stall"_s), 1));
    QCOMPARE(bannerPage()->timeoutMs(), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QCOMPARE(failed.first().first().toString(), u"The request timed out."_s);
    m_server.stopStalling();
}

void TestZubWebview::certificateFromTheCaFile()
{
    TestCertificates certificates;
    QString error;
    QVERIFY2(certificates.create(&error), qPrintable(error));
    BannerTestServer tls(certificates.leafPem(), certificates.leafKey());
    QVERIFY(tls.start());

    // A file that does not vouch for the chain: refused.
    qputenv("TORVANE_CA_FILE", certificates.otherCaPem().toLocal8Bit());
    QSignalSpy failed(bannerPage(), &ZubWebPage::loadFailed);
    m_banner->loadPage(ZubWebview::makeRequest(tls.url(u"/banner"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    QCOMPARE(tls.count(u"/banner"_s), 0);

    // The CA that signed it: accepted.
    qputenv("TORVANE_CA_FILE", certificates.caPem().toLocal8Bit());
    m_banner->loadPage(ZubWebview::makeRequest(tls.url(u"/banner"_s)));
    const bool loaded = waitForPage(m_banner->webView(), u"banner"_s);
    qunsetenv("TORVANE_CA_FILE");
    QVERIFY(loaded);
    QCOMPARE(tls.count(u"/banner"_s), 1);
}

QTEST_MAIN(TestZubWebview)
#include "tst_zubwebview.moc"
