// Pop-ups over the banner, the page's script dialogs, and loads that fail.
#include "BannerFixture.h"
#include "StdoutCapture.h"
#include "TestCertificates.h"

#include <QPointer>
#include <QTcpServer>
#include <QWebEngineView>
#include <QtTest>

using namespace Qt::StringLiterals;

// Pages load and run asynchronously, so these tests trigger something by a click, a script or a
// load, then wait with QTRY macros for spies, page state or pixels to reach the expected value.
class TestZubWebviewPopups : public BannerFixture
{
    Q_OBJECT

private slots:
    void popupOpensOverTheBannerAndCloses();
    void popupWhoseFirstNavigationIsJscall();
    void popupWhoseFirstNavigationIsGoEvent();
    void popupsNeedAClickAndAreLimited();
    void scriptDialogsAnswerAtOnce();
    void failedLoadIsReported();
    void requestTimesOut();
    void certificateFromTheCaFile();
};

void TestZubWebviewPopups::popupOpensOverTheBannerAndCloses()
{
    QVERIFY(loadBanner(u"/banner"_s));
    // The banner must be seen green before the pop-up opens, so that the later red and the return
    // to green are real changes.
    QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(0, 255, 0), 10000);
    // Both spies exist before the click, so a signal that comes early is still counted.
    QSignalSpy opened(m_banner, &ZubWebview::popupOpened);
    QSignalSpy closed(m_banner, &ZubWebview::popupClosed);

    QVERIFY(click(u"openpopup"_s));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
    QCOMPARE(m_banner->popups().size(), 1);
    // This pointer is used only while the pop-up is open; after the close the test goes back to
    // the banner's own view.
    QWebEngineView *popup = m_banner->popups().first();
    QVERIFY(waitForPage(popup, u"popup"_s));
    QTRY_COMPARE(popup->geometry(), m_banner->rect());
    QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(255, 0, 0), 10000);

    // A script closes it: it is removed and the banner shows again.
    run(popup, u"window.close(); 1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    QVERIFY(m_banner->popups().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(0, 255, 0), 10000);
    // The banner's page was only covered, not replaced, so its title is unchanged.
    QCOMPARE(m_banner->webView()->title(), u"banner"_s);
}

void TestZubWebviewPopups::popupWhoseFirstNavigationIsJscall()
{
    QVERIFY(loadBanner(u"/banner"_s));
    const int bannerLoads = m_server.count(u"/banner"_s);
    QSignalSpy opened(m_banner, &ZubWebview::popupOpened);
    QSignalSpy closed(m_banner, &ZubWebview::popupClosed);
    // Taken as it opens: by the time closed() is seen the pop-up may be gone already.
    QPointer<QWebEngineView> popup;
    QObject watch; // the connection ends with this test
    connect(m_banner, &ZubWebview::popupOpened, &watch, [&popup](QWebEngineView *view) { popup = view; });
    QVERIFY(click(u"popupjscall"_s));
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    QCOMPARE(opened.size(), 1);
    QVERIFY(m_banner->popups().isEmpty());
    // The removed pop-up still makes its request, unseen, and is then released.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.count(u"/target?from=popup"_s), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 10000);
    // The banner keeps its page.
    QCOMPARE(m_banner->webView()->url(), m_server.url(u"/banner"_s));
    QCOMPARE(m_banner->webView()->title(), u"banner"_s);
    QCOMPARE(m_server.count(u"/banner"_s), bannerLoads);
    QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(0, 255, 0), 10000);
}

void TestZubWebviewPopups::popupWhoseFirstNavigationIsGoEvent()
{
    QVERIFY(loadBanner(u"/banner"_s));
    QVERIFY(click(u"plain"_s));
    QVERIFY(waitForPage(m_banner->webView(), u"second"_s));
    const int bannerLoads = m_server.count(u"/banner"_s);
    QSignalSpy opened(m_banner, &ZubWebview::popupOpened);
    QSignalSpy closed(m_banner, &ZubWebview::popupClosed);
    // Taken as it opens: by the time closed() is seen the pop-up may be gone already.
    QPointer<QWebEngineView> popup;
    QObject watch; // the connection ends with this test
    connect(m_banner, &ZubWebview::popupOpened, &watch, [&popup](QWebEngineView *view) { popup = view; });
    QVERIFY(click(u"popupgo"_s));
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    QCOMPARE(opened.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.opened.size(), 1, 10000);
    QCOMPARE(m_desktop.opened.first(), m_server.url(u"/outside?p=1"_s));
    // The page to return to is requested by the removed pop-up, which is then released; the
    // banner stays where the user was.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.count(u"/banner"_s), bannerLoads + 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 10000);
    QCOMPARE(m_banner->webView()->url(), m_server.url(u"/second"_s));
    QCOMPARE(m_banner->webView()->title(), u"second"_s);
}

void TestZubWebviewPopups::popupsNeedAClickAndAreLimited()
{
    StdoutCapture output;
    QVERIFY(loadBanner(u"/banner"_s));
    QSignalSpy opened(m_banner, &ZubWebview::popupOpened);
    // Counts the captured lines that contain the text. It reads the output anew on each call, so
    // the QTRY macros can poll it.
    const auto refused = [&](const QString &why) { return output.lines().filter(why).size(); };

    // Opened by the page's script alone: refused.
    run(m_banner->webView(), u"window.open('/popup'); 1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(refused(u"refused a pop-up no click asked for"_s), 1, 10000);

    // Clicks of the user's, more than the banner holds.
    for (int i = 0; i < ZubWebview::maxPopups + 2; ++i)
        QVERIFY(click(u"openpopup"_s));
    // There are maxPopups + 2 clicks, so two must be refused. Waiting for both refusals first
    // means the counts below are read when the surplus clicks have been dealt with.
    QTRY_COMPARE_WITH_TIMEOUT(refused(u"refused a pop-up, %1 are open"_s.arg(ZubWebview::maxPopups)), 2, 10000);
    QCOMPARE(opened.size(), ZubWebview::maxPopups);
    QCOMPARE(m_banner->popups().size(), ZubWebview::maxPopups);

    // One closed makes room for the next.
    QSignalSpy closed(m_banner, &ZubWebview::popupClosed);
    run(m_banner->popups().last(), u"window.close(); 1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    QVERIFY(click(u"openpopup"_s));
    // The spy counts all openings so far, one above the limit, while the number open at once is
    // back at the limit.
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), ZubWebview::maxPopups + 1, 10000);
    QCOMPARE(m_banner->popups().size(), ZubWebview::maxPopups);
}

void TestZubWebviewPopups::scriptDialogsAnswerAtOnce()
{
    StdoutCapture output;
    QVERIFY(loadBanner(u"/banner"_s));
    // Nobody answers a dialog here: each must return by itself, or the script never ends.
    const QVariantList answers = run(m_banner->webView(),
                                     u"alert('one\\ntwo'); const answers = [confirm('sure?'), prompt('name?', 'x')];"
                                     " for (let i = 0; i < 20; ++i) alert(i); answers"_s)
                                     .toList();
    // The script's last expression, the answers array, is what run hands back. A failed QCOMPARE
    // leaves the test, so the at() calls below stay in range.
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0), QVariant(false));
    // A dismissed prompt gives null in JavaScript, not an empty string or the suggested 'x'.
    QVERIFY(answers.at(1).isNull());
    const QStringList lines = output.lines();
    // The line break in the message comes out as a space, so one alert stays one line of output.
    QVERIFY(lines.contains(u"Banner alert: one two"_s));
    QVERIFY(lines.contains(u"Banner confirm, answered no: sure?"_s));
    QVERIFY(lines.contains(u"Banner prompt, answered with nothing: name?"_s));
    // One alert comes before the loop and 20 come from it, which makes 21: repeated alerts are
    // neither dropped nor blocked.
    QCOMPARE(lines.filter(u"Banner alert: "_s).size(), 21);
    QVERIFY(m_banner->popups().isEmpty());
}

void TestZubWebviewPopups::failedLoadIsReported()
{
    QTcpServer closed;
    // With no port given, the system picks a free one. It must be read before close(), since a
    // server that is not listening reports port 0; after the close, connecting to it is refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    QSignalSpy failed(bannerPage(), &ZubWebPage::loadFailed);
    m_banner->loadPage(ZubWebview::makeRequest(QUrl(u"http://127.0.0.1:"_s + QString::number(port) + u"/banner"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    // The reason depends on the network error, so the test asks only that there is one.
    QVERIFY(!failed.first().first().toString().isEmpty());
}

void TestZubWebviewPopups::requestTimesOut()
{
    QSignalSpy failed(bannerPage(), &ZubWebPage::loadFailed);
    // The second argument is in seconds: 1 becomes the 1000 ms that the page reports on the next
    // line.
    m_banner->loadPage(ZubWebview::makeRequest(m_server.url(u"/stall"_s), 1));
    QCOMPARE(bannerPage()->timeoutMs(), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QCOMPARE(failed.first().first().toString(), u"The request timed out."_s);
    m_server.stopStalling();
}

void TestZubWebviewPopups::certificateFromTheCaFile()
{
    TestCertificates certificates;
    QString error;
    QVERIFY2(certificates.create(&error), qPrintable(error));
    // A second server, with its own certificate, is used only by this test; the fixture's server
    // is left alone.
    BannerTestServer tls(certificates.leafPem(), certificates.leafKey());
    QVERIFY(tls.start());

    // A file that does not vouch for the chain: refused.
    qputenv("TORVANE_CA_FILE", certificates.otherCaPem().toLocal8Bit());
    QSignalSpy failed(bannerPage(), &ZubWebPage::loadFailed);
    m_banner->loadPage(ZubWebview::makeRequest(tls.url(u"/banner"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    // The certificate is rejected during the TLS handshake, before any request is sent, so the
    // server has seen no page request.
    QCOMPARE(tls.count(u"/banner"_s), 0);

    // The CA that signed it: accepted.
    qputenv("TORVANE_CA_FILE", certificates.caPem().toLocal8Bit());
    // Server, address and banner are the same as before; only the CA file named by the variable
    // differs. The new value must therefore take effect within the running process.
    m_banner->loadPage(ZubWebview::makeRequest(tls.url(u"/banner"_s)));
    const bool loaded = waitForPage(m_banner->webView(), u"banner"_s);
    // A failed QVERIFY returns at once, so the result is stored and the variable cleared before it
    // is checked; otherwise the setting would leak into later loads.
    qunsetenv("TORVANE_CA_FILE");
    QVERIFY(loaded);
    // The count covers both attempts, so 1 also confirms that the refused one never got through.
    QCOMPARE(tls.count(u"/banner"_s), 1);
}

QTEST_MAIN(TestZubWebviewPopups)
#include "tst_zubwebview_popups.moc"
