#pragma once
#include "BannerTestServer.h"
#include "DesktopUrlRecorder.h"

#include "controls/ZubWebPage.h"
#include "controls/ZubWebview.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <memory>

class QWebEngineView;

// What the banner's test programs share: the test server, the desktop's URL handlers caught,
// and for every test a fresh banner in a shown window.
class BannerFixture : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls it before the application exists.
    static void initMain() { ZubWebview::prepareEnvironment(); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

protected:
    ZubWebPage *page(QWebEngineView *view) const;
    ZubWebPage *bannerPage() const { return page(m_banner->webView()); }
    bool loadBanner(const QString &path);
    bool waitForPage(QWebEngineView *view, const QString &title);
    QVariant run(QWebEngineView *view, const QString &script);
    // A click of the user's: the mouse on the element's centre, through the view's input widget.
    bool click(const QString &id) { return click(m_banner->webView(), id); }
    bool click(QWebEngineView *view, const QString &id);
    // The page's script clicks the element itself: no input event reaches the banner.
    bool scriptClick(const QString &id);
    QColor centre();
    // Page requests since `start` (the engine's icon requests left out).
    QStringList pagesSince(qsizetype start) const;

    BannerTestServer m_server;
    DesktopUrlRecorder m_desktop;
    std::unique_ptr<QWidget> m_window;
    ZubWebview *m_banner = nullptr;
};
