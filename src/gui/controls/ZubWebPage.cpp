#include "ZubWebPage.h"

#include "BannerCertificatePolicy.h"
#include "ZubWebview.h"

#include "platform/LineOutput.h"

#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>

ZubWebPage::ZubWebPage(QWebEngineProfile *profile, ZubWebview *banner, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_banner(banner)
{
    QWebEngineSettings *config = settings();
    config->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // Every scheme, with or without a click, comes to acceptNavigationRequest, which decides
    // alone: the engine would otherwise hand unknown schemes to the desktop by itself.
    config->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    config->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);

    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &ZubWebPage::onTimedOut);
    connect(this, &QWebEnginePage::loadProgress, this, [this] {
        if (m_idleTimer.isActive())
            m_idleTimer.start();
    });
    connect(this, &QWebEnginePage::loadingChanged, this, &ZubWebPage::onLoadingChanged);
    connect(this, &QWebEnginePage::certificateError, this, &BannerCertificatePolicy::handle);
    connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (m_banner)
            m_banner->webViewDidClose(this);
    });
}

void ZubWebPage::loadRequest(const QNetworkRequest &request)
{
    m_lastRequest = request;
    m_timeoutMs = request.transferTimeout() > 0 ? request.transferTimeout() : defaultTimeoutMs;
    QWebEngineHttpRequest http(request.url());
    const QList<QByteArray> headers = request.rawHeaderList();
    for (const QByteArray &name : headers)
        http.setHeader(name, request.rawHeader(name));
    if (request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt() == QNetworkRequest::AlwaysNetwork)
        http.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    m_idleTimer.start(m_timeoutMs);
    load(http);
}

bool ZubWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type);
    Q_UNUSED(isMainFrame);
    if (!m_banner)
        return false;
    return m_banner->decidePolicy(this, url);
}

QWebEnginePage *ZubWebPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type);
    if (!m_banner)
        return nullptr;
    return m_banner->createWebView(this);
}

void ZubWebPage::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        // Our own request keeps its time-out; a link or a script's navigation has the default.
        const bool ours = m_lastRequest && info.url() == m_lastRequest->url();
        m_idleTimer.start(ours ? m_timeoutMs : defaultTimeoutMs);
        return;
    }
    m_idleTimer.stop();
    // A navigation cancelled by the rules ends as "stopped", not "failed": it is no fault.
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    QString description = info.errorString();
    if (description.isEmpty())
        description = QStringLiteral("The page could not be loaded.");
    reportFailure(description);
}

void ZubWebPage::onTimedOut()
{
    triggerAction(QWebEnginePage::Stop);
    reportFailure(QStringLiteral("The request timed out."));
}

void ZubWebPage::reportFailure(const QString &description)
{
    LineOutput::printLine(description);
    Q_EMIT loadFailed(description);
}
