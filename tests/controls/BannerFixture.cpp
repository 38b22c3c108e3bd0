/*
 * Drives a banner widget against a local test server and gives the tests helpers to load pages,
 * run scripts, click elements and list what was requested. The server and the URL handlers stay
 * for the whole test program, while the window, the banner and the record of opened addresses are
 * renewed around each test. The waiting helpers keep the event loop running, so page loads and
 * script answers arrive while a test stands in one of them.
 */
#include "BannerFixture.h"

#include <QDesktopServices>
#include <QImage>
#include <QWebEngineView>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
const QStringList caughtSchemes{u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"steam"_s, u"toapp"_s, u"jscall"_s};
}

void BannerFixture::initTestCase()
{
    QVERIFY(m_server.start());
    // With a handler set, QDesktopServices::openUrl() calls the recorder's open slot for these
    // schemes and starts no program on the machine.
    for (const QString &scheme : caughtSchemes)
        QDesktopServices::setUrlHandler(scheme, &m_desktop, "open");
}

void BannerFixture::cleanupTestCase()
{
    for (const QString &scheme : caughtSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void BannerFixture::init()
{
    m_desktop.opened.clear();
    m_window = std::make_unique<QWidget>();
    m_window->resize(400, 300);
    m_banner = new ZubWebview(m_window.get());
    m_banner->setGeometry(0, 0, 400, 300);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void BannerFixture::cleanup()
{
    // The banner is the window's child and dies with it, so the pointer is only cleared
    // afterwards, not deleted.
    m_window.reset();
    m_banner = nullptr;
}

ZubWebPage *BannerFixture::page(QWebEngineView *view) const
{
    // The cast is unchecked: the view's page must really be a ZubWebPage.
    return static_cast<ZubWebPage *>(view->page());
}

bool BannerFixture::waitForPage(QWebEngineView *view, const QString &title)
{
    // The title is known before the document has finished loading, so readyState is polled as well
    // before a test touches the elements.
    return QTest::qWaitFor([&] { return view->title() == title; }, 20000)
        && QTest::qWaitFor([&] { return run(view, u"document.readyState"_s).toString() == u"complete"; }, 20000);
}

bool BannerFixture::loadBanner(const QString &path)
{
    m_banner->loadPage(ZubWebview::makeRequest(m_server.url(path)));
    // The page's title must equal its path without the slash: "/banner" waits for "banner".
    return waitForPage(m_banner->webView(), path.mid(1));
}

QVariant BannerFixture::run(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    // The view can be deleted while the event loop runs; the guard then ends the wait at once
    // instead of after 10 s.
    QPointer<QWebEngineView> guard(view);
    view->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done || !guard; }, 10000))
        qWarning("script did not answer: %s", qPrintable(script));
    return result;
}

bool BannerFixture::click(QWebEngineView *view, const QString &id)
{
    // A missing element makes the script throw, which leaves the list empty and the click reported
    // as false.
    const QVariantList centre = run(view,
                                    u"(function () { const box = document.getElementById('"_s + id
                                        + u"').getBoundingClientRect();"
                                          " return [box.left + box.width / 2, box.top + box.height / 2]; })()"_s)
                                    .toList();
    // The engine takes its input events through the focus proxy; a mouse event sent to the view
    // itself would not reach the page.
    QWidget *input = view->focusProxy();
    if (centre.size() != 2 || !input)
        return false;
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(centre.at(0).toInt(), centre.at(1).toInt()));
    return true;
}

bool BannerFixture::scriptClick(const QString &id)
{
    // click() gives no value, so the closing 1 is the sign that the script ran to its end without
    // throwing.
    return run(m_banner->webView(), u"document.getElementById('"_s + id + u"').click(); 1"_s).toInt() == 1;
}

QStringList BannerFixture::pagesSince(qsizetype start) const
{
    // A test notes the size of requests() first and passes it here, which leaves only the later
    // entries.
    QStringList pages = m_server.requests().mid(start);
    pages.removeAll(u"/favicon.ico"_s);
    return pages;
}

QColor BannerFixture::centre()
{
    return m_banner->grab().toImage().pixelColor(200, 150);
}
