#pragma once
#include <QElapsedTimer>
#include <QList>
#include <QNetworkRequest>
#include <QPointer>
#include <QWebEngineView>
#include <QWidget>

#include <optional>

class QGridLayout;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class ZubWebPage;

// The banner at the foot of the download window: one web view filling the widget, pop-ups laid
// over it until a script closes them, and the link rules of BannerLinkRule.
//
// The page cannot pester the user: "toapp://goEvent:" opens the browser only for a link click
// that follows a real mouse or key event on the banner within userActionMs, once per page load;
// only pop-ups that a click asked for open, at most maxPopups at a time. It takes focus from a
// click, never from Tab (it shows no focus ring).
//
// A pop-up that asks for a "jscall" or "toapp" address is taken off the banner at once, and the
// row's load still runs in it, unseen; it is released when that load ends.
//
// Threads: GUI thread only. Lifetime: the page web view lives as long as this widget. A pop-up
// is removed with deleteLater(), never at once: the engine is inside a call of its page then.
class ZubWebview : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxPopups = 4;
    static constexpr int userActionMs = 1000;
    // The longest a removed pop-up lives on to make its last request.
    static constexpr int releaseAfterMs = 2 * 60 * 1000;

    explicit ZubWebview(QWidget *parent = nullptr);
    ~ZubWebview() override;

    // For main(), before the QApplication exists: the web engine's sandbox cannot start as
    // root, so only then is it turned off (QTWEBENGINE_DISABLE_SANDBOX=1); the banner's own
    // schemes are registered with the engine.
    static void prepareEnvironment();

    // A banner request: default cache policy and a time-out (the window's is 60 s).
    static QNetworkRequest makeRequest(const QUrl &url, int timeoutSeconds = 60);

    QWebEngineView *webView() const { return m_webView; }
    // The request last given to loadPage; the page a "toapp://goEvent:" link returns to.
    std::optional<QNetworkRequest> redirectURL() const { return m_redirectURL; }
    // Keeps a copy of `request`, then loads it in the page web view.
    void loadPage(const QNetworkRequest &request);
    // The pop-ups shown, bottom to top.
    QList<QWebEngineView *> popups() const;

    // Called by the banner's pages.
    // The navigation rules for `url` asked for by `asking`; true lets the navigation go ahead.
    bool decidePolicy(ZubWebPage *asking, const QUrl &url, QWebEnginePage::NavigationType navigationType);
    // A page asks for a pop-up: opened over the banner when a click asked for it and there is
    // room, else refused with a line on standard output.
    void openPopup(ZubWebPage *opener, QWebEngineNewWindowRequest &request);
    // A script closed `page`: a pop-up goes away, the banner's own page stays.
    void webViewDidClose(ZubWebPage *page);

signals:
    void popupOpened(QWebEngineView *popup);
    void popupClosed(QWebEngineView *popup);

protected:
    // Notes real mouse and key events on the views and the widgets the engine puts in them.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupWebView();
    QWebEngineView *makeView();
    ZubWebPage *createWebView();
    void watchInput(QObject *object);
    bool followsUserAction() const;
    QWebEngineView *viewOf(ZubWebPage *page) const;
    // Takes `view` off the banner when it is a pop-up, without deleting it; true if it was one.
    bool removeIfPopup(QWebEngineView *view);
    // A removed pop-up about to load `url`: deleted when that load ends.
    void releaseWhenLoaded(QWebEngineView *view, const QUrl &url);

    QPointer<QWebEngineView> m_webView;
    std::optional<QNetworkRequest> m_redirectURL;
    QList<QPointer<QWebEngineView>> m_popups;
    QList<QPointer<QWebEngineView>> m_releasing; // removed pop-ups still making their request
    QGridLayout *m_layout = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    QElapsedTimer m_lastInput; // invalid until the user touched the banner
};
