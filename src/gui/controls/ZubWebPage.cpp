#include "ZubWebPage.h"

#include "BannerCertificatePolicy.h"
#include "ZubWebview.h"

#include "platform/LineOutput.h"

#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

using namespace Qt::StringLiterals;

namespace {
// A page's text on one diagnostic line: no line breaks, and not without end.
QString oneLine(const QString &text)
{
    constexpr qsizetype limit = 200;
    QString line = text.left(limit);
    for (QChar &c : line) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text.size() > limit ? line + u"..."_s : line;
}
}

ZubWebPage::ZubWebPage(QWebEngineProfile *profile, ZubWebview *banner, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_banner(banner)
{
    QWebEngineSettings *config = settings();
    config->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // A scheme the engine cannot show (mailto:, a program's own) reaches acceptNavigationRequest
    // only on a click of the user's; what that allows goes to the desktop. A script alone starts
    // no other program. "jscall" and "toapp" are registered (BannerSchemeHandler): they always
    // come to the rules.
    config->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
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
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        if (m_banner)
            m_banner->openPopup(this, request);
    });
}

bool ZubWebPage::takeGoEvent()
{
    if (m_goEventTaken)
        return false;
    m_goEventTaken = true;
    return true;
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
    Q_UNUSED(isMainFrame);
    if (!m_banner)
        return false;
    return m_banner->decidePolicy(this, url, type);
}

QWebEnginePage *ZubWebPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type);
    // Pop-ups open only through newWindowRequested, which knows whether a click asked for them;
    // one the banner left unopened there is refused here.
    return nullptr;
}

void ZubWebPage::javaScriptAlert(const QUrl &securityOrigin, const QString &message)
{
    Q_UNUSED(securityOrigin);
    LineOutput::printLine(u"Banner alert: "_s + oneLine(message));
}

bool ZubWebPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &message)
{
    Q_UNUSED(securityOrigin);
    LineOutput::printLine(u"Banner confirm, answered no: "_s + oneLine(message));
    return false;
}

bool ZubWebPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                                  QString *result)
{
    Q_UNUSED(securityOrigin);
    Q_UNUSED(defaultValue);
    Q_UNUSED(result);
    LineOutput::printLine(u"Banner prompt, answered with nothing: "_s + oneLine(message));
    return false; // the script gets null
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
    // A navigation the rules cancel starts and stops a load too; only a page shown anew counts.
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
        m_goEventTaken = false;
    // A navigation cancelled by the rules ends as "stopped", not "failed": it is no fault.
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    QString description = info.errorString();
    if (description.isEmpty())
        description = u"The page could not be loaded."_s;
    reportFailure(description);
}

void ZubWebPage::onTimedOut()
{
    triggerAction(QWebEnginePage::Stop);
    reportFailure(u"The request timed out."_s);
}

void ZubWebPage::reportFailure(const QString &description)
{
    LineOutput::printLine(description);
    emit loadFailed(description);
}
