#pragma once
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

#include <optional>

class ZubWebview;

// A page of the banner: the banner's own page or a pop-up. It asks its ZubWebview about every
// navigation and pop-up, gives loads it starts an idle time-out, and writes failed loads to
// standard output. Script dialogs never wait for anyone: an alert returns at once, a confirm
// answers no and a prompt answers nothing, each written to standard output. GUI thread only.
class ZubWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    // The platform's default request time-out.
    static constexpr int defaultTimeoutMs = 60 * 1000;

    ZubWebPage(QWebEngineProfile *profile, ZubWebview *banner, QObject *parent = nullptr);

    // Loads `request`; no byte for its transfer time-out (60 s when it has none) fails the load.
    void loadRequest(const QNetworkRequest &request);
    // The request last given to loadRequest.
    std::optional<QNetworkRequest> lastRequest() const { return m_lastRequest; }
    int timeoutMs() const { return m_timeoutMs; }
    // True once per finished page load: the first "toapp://goEvent:" since then may act.
    bool takeGoEvent();

signals:
    // A load failed (not one that was cancelled); `description` was written to standard output.
    void loadFailed(const QString &description);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                          QString *result) override;

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onTimedOut();
    void reportFailure(const QString &description);

    QPointer<ZubWebview> m_banner;
    std::optional<QNetworkRequest> m_lastRequest;
    int m_timeoutMs = defaultTimeoutMs;
    bool m_goEventTaken = false;
    QTimer m_idleTimer;
};
