// The banner's page and its link rules; pop-ups, dialogs and failed loads are in
// tst_zubwebview_popups.
#include "BannerFixture.h"

#include <QWebEngineView>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestZubWebview : public BannerFixture
{
    Q_OBJECT

private slots:
    void environment();
    void loadPageFillsTheBanner();
    void ordinaryLinkLoadsInPlace();
    void jscallLoadsTheRewrittenAddress();
    void scriptedJscallLoadsTheRewrittenAddress_data();
    void scriptedJscallLoadsTheRewrittenAddress();
    void goEventOpensTheBrowserAndReturns();
    void goEventBeforeAnyPageReloadsNothing();
    void goEventNeedsAClickOfTheUser_data();
    void goEventNeedsAClickOfTheUser();
    void otherLinksAreDroppedWithoutAFault();
    void otherSchemesGoToTheDesktopOnAClickOnly();
};

void TestZubWebview::environment()
{
    // The wrapper turns the sandbox off as root; prepareEnvironment keeps what is set.
    const QByteArray before = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    ZubWebview::prepareEnvironment();
    if (::geteuid() == 0)
        QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1"_ba);
    else
        QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), before);

    const QNetworkRequest request = ZubWebview::makeRequest(
        QUrl(u"https://www.example.test/clients/client_banner.html"_s));
    QCOMPARE(request.transferTimeout(), 60000);
    QCOMPARE(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
             int(QNetworkRequest::PreferNetwork));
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

void TestZubWebview::scriptedJscallLoadsTheRewrittenAddress_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("the page sets its location") << u"location = document.getElementById('jscall').href"_s;
    QTest::newRow("a timer sets location.href")
        << u"setTimeout(() => { location.href = document.getElementById('jscall').href; }, 0)"_s;
}

void TestZubWebview::scriptedJscallLoadsTheRewrittenAddress()
{
    QFETCH(QString, script);
    QVERIFY(loadBanner(u"/banner"_s));
    QSignalSpy failed(bannerPage(), &ZubWebPage::loadFailed);
    const qsizetype requestsBefore = m_server.requests().size();
    run(m_banner->webView(), script + u"; 1"_s);
    QVERIFY(waitForPage(m_banner->webView(), u"target"_s));
    QCOMPARE(m_banner->webView()->url().toEncoded(), m_server.url(u"/target?x=1%23frag"_s).toEncoded());
    QCOMPARE(pagesSince(requestsBefore), QStringList{u"/target?x=1%23frag"_s});
    QCOMPARE(failed.size(), 0);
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
    // The same page is still shown: a second click does nothing.
    QVERIFY(click(u"goevent"_s));
    // A load that follows shows that nothing was loaded or opened in between.
    QVERIFY(click(u"plain"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!pagesSince(requestsBefore).isEmpty(), 10000);
    QCOMPARE(pagesSince(requestsBefore), QStringList{u"/second"_s});
    QCOMPARE(m_banner->webView()->url().path(), u"/second"_s);
    QCOMPARE(m_desktop.opened.size(), 1);
}

void TestZubWebview::goEventNeedsAClickOfTheUser_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("the page clicks the link itself") << u"document.getElementById('goevent').click()"_s;
    // The banner's script runs again on every return to the page: this looped without end.
    QTest::newRow("the page sets its location") << u"location = document.getElementById('goevent').href"_s;
    QTest::newRow("a pop-up the page opens itself") << u"window.open(document.getElementById('goevent').href)"_s;
}

void TestZubWebview::goEventNeedsAClickOfTheUser()
{
    QFETCH(QString, script);
    QVERIFY(loadBanner(u"/banner"_s));
    const qsizetype requestsBefore = m_server.requests().size();
    run(m_banner->webView(), script + u"; 1"_s);
    // A link the page follows by itself comes after: nothing happened in between.
    QVERIFY(scriptClick(u"plain"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"second"_s));
    QCOMPARE(pagesSince(requestsBefore), QStringList{u"/second"_s});
    QVERIFY(m_desktop.opened.isEmpty());
    QVERIFY(m_banner->popups().isEmpty());
}

void TestZubWebview::otherLinksAreDroppedWithoutAFault()
{
    QVERIFY(loadBanner(u"/banner"_s));
    QSignalSpy failed(bannerPage(), &ZubWebPage::loadFailed);
    const qsizetype requestsBefore = m_server.requests().size();
    for (const QString &id : {u"close"_s, u"loop"_s, u"file"_s})
        QVERIFY(click(id));
    QVERIFY(click(u"plain"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"second"_s));
    // Nothing in between reached the server, the desktop, or another program.
    QCOMPARE(pagesSince(requestsBefore), QStringList{u"/second"_s});
    QVERIFY(m_desktop.opened.isEmpty());
    QCOMPARE(failed.size(), 0);
    QVERIFY(m_banner->popups().isEmpty());
}

void TestZubWebview::otherSchemesGoToTheDesktopOnAClickOnly()
{
    QVERIFY(loadBanner(u"/banner"_s));
    // The page alone: the engine hands nothing over.
    for (const QString &id : {u"mail"_s, u"app"_s})
        run(m_banner->webView(), u"location = document.getElementById('%1').href; 1"_s.arg(id));
    QVERIFY(scriptClick(u"mail"_s));
    QVERIFY(scriptClick(u"app"_s));
    // A click of the user's: to the desktop, and the banner keeps its page.
    QVERIFY(click(u"mail"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.opened.size(), 1, 10000);
    QVERIFY(click(u"app"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.opened.size(), 2, 10000);
    QCOMPARE(m_desktop.opened, (QList<QUrl>{QUrl(u"mailto:someone@example.test"_s), QUrl(u"steam://run/1"_s)}));
    QCOMPARE(m_banner->webView()->url(), m_server.url(u"/banner"_s));
    // A local file stays refused, click or none.
    QVERIFY(click(u"file"_s));
    QVERIFY(click(u"plain"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"second"_s));
    QCOMPARE(m_desktop.opened.size(), 2);
}

QTEST_MAIN(TestZubWebview)
#include "tst_zubwebview.moc"
