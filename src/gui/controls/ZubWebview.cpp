#include "ZubWebview.h"

#include "banner/BannerLinkRule.h"
#include "BannerSchemeHandler.h"
#include "ZubWebPage.h"

#include "platform/LineOutput.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>

using namespace Qt::StringLiterals;

ZubWebview::ZubWebview(QWidget *parent)
    : QWidget(parent)
{
    setupWebView();
}

ZubWebview::~ZubWebview()
{
    // The views (and their pages) go while this object is still whole: a page calls back into
    // it, and QWidget would delete them only after this destructor, from a half-destroyed
    // object. Pop-ups waiting for deleteLater() are among them.
    m_popups.clear();
    const QList<QWebEngineView *> views = findChildren<QWebEngineView *>(Qt::FindDirectChildrenOnly);
    for (QWebEngineView *view : views)
        delete view;
}

void ZubWebview::prepareEnvironment()
{
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    // The web engine shares GL contexts with the widgets; only possible before the application.
    if (!QCoreApplication::instance()) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        BannerSchemeHandler::registerSchemes();
    }
}

QNetworkRequest ZubWebview::makeRequest(const QUrl &url, int timeoutSeconds)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    request.setTransferTimeout(timeoutSeconds * 1000);
    return request;
}

void ZubWebview::setupWebView()
{
    m_profile = QWebEngineProfile::defaultProfile();
    BannerSchemeHandler::installOn(m_profile);
    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    QWebEngineView *view = makeView();
    view->setPage(new ZubWebPage(m_profile, this, view));
    m_layout->addWidget(view, 0, 0);
    m_webView = view;
}

QWebEngineView *ZubWebview::makeView()
{
    auto *view = new QWebEngineView(this);
    // No "save page", "view source" or "open in new window" menu in a banner.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    watchInput(view);
    return view;
}

namespace {

// The banner takes focus from a click, never from Tab: it has no focus ring to show where the
// keyboard is.
void keepOutOfTabChain(QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && (widget->focusPolicy() & Qt::TabFocus))
        widget->setFocusPolicy(Qt::ClickFocus);
}

} // namespace

void ZubWebview::watchInput(QObject *object)
{
    object->installEventFilter(this);
    keepOutOfTabChain(object);
    // The engine draws into a child widget it makes later, which gets the input: watched once
    // it arrives (ChildAdded).
    const QList<QWidget *> children = object->findChildren<QWidget *>();
    for (QWidget *child : children) {
        child->installEventFilter(this);
        keepOutOfTabChain(child);
    }
}

bool ZubWebview::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        // Polished after its constructor has set its own focus policy.
        if (QObject *child = static_cast<QChildEvent *>(event)->child()) {
            child->installEventFilter(this);
            keepOutOfTabChain(child);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
        m_lastInput.start();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool ZubWebview::followsUserAction() const
{
    return m_lastInput.isValid() && m_lastInput.elapsed() <= userActionMs;
}

void ZubWebview::loadPage(const QNetworkRequest &request)
{
    m_redirectURL = request;
    if (m_webView)
        static_cast<ZubWebPage *>(m_webView->page())->loadRequest(request);
}

QList<QWebEngineView *> ZubWebview::popups() const
{
    QList<QWebEngineView *> shown;
    for (const QPointer<QWebEngineView> &popup : m_popups) {
        if (popup)
            shown.append(popup.data());
    }
    return shown;
}

QWebEngineView *ZubWebview::viewOf(ZubWebPage *page) const
{
    return page ? qobject_cast<QWebEngineView *>(page->parent()) : nullptr;
}

bool ZubWebview::decidePolicy(ZubWebPage *asking, const QUrl &url, QWebEnginePage::NavigationType navigationType)
{
    const QByteArray address = BannerLinkRule::addressText(url);
    if (!address.isEmpty())
        LineOutput::printLine(QString::fromUtf8(address));
    BannerLinkRule::Decision decision = BannerLinkRule::decide(url);
    if (!decision.refusal.isEmpty())
        LineOutput::printLine(decision.refusal);

    // A script that sets location, clicks by itself or reloads the banner in a loop must not
    // open the browser: only a click of the user's, once per page.
    if (decision.returnsToPage) {
        const bool clicked = navigationType == QWebEnginePage::NavigationTypeLinkClicked && followsUserAction();
        if (!clicked || !asking || !asking->takeGoEvent()) {
            LineOutput::printLine(clicked ? u"Banner: one goEvent per page; ignored"_s
                                          : u"Banner: goEvent without a click of the user's; ignored"_s);
            decision.action = BannerLinkRule::Action::Cancel;
            decision.returnsToPage = false;
        }
    }

    QWebEngineView *asker = viewOf(asking);
    // A pop-up that goes away still runs the row's actions: hidden, it makes its request and is
    // released when that ends.
    const bool removed = decision.closesPopup && removeIfPopup(asker);

    switch (decision.action) {
    case BannerLinkRule::Action::Allow:
        return true;
    case BannerLinkRule::Action::Cancel:
    case BannerLinkRule::Action::LoadInBanner:
    case BannerLinkRule::Action::OpenInBrowser:
        break;
    }

    std::optional<QNetworkRequest> next;
    if (decision.action == BannerLinkRule::Action::LoadInBanner)
        next = makeRequest(decision.target);
    // Only a web page is returned to: a "toapp" page given to loadPage would open and reload
    // itself without end.
    if (decision.returnsToPage && m_redirectURL && BannerLinkRule::isWebAddress(m_redirectURL->url()))
        next = m_redirectURL;
    const QUrl browserAddress = decision.action == BannerLinkRule::Action::OpenInBrowser ? decision.target : QUrl();
    if (!next && browserAddress.isEmpty()) {
        if (removed)
            asker->deleteLater();
        return false;
    }

    // Not from inside the engine's call: the cancelled navigation ends first.
    QPointer<QWebEngineView> target = asker;
    QTimer::singleShot(0, this, [this, target, removed, next, browserAddress] {
        if (!browserAddress.isEmpty())
            QDesktopServices::openUrl(browserAddress);
        if (!target)
            return;
        if (removed && !next) {
            target->deleteLater();
            return;
        }
        if (removed)
            releaseWhenLoaded(target, next->url()); // before the load: it may end at once
        if (next)
            static_cast<ZubWebPage *>(target->page())->loadRequest(*next);
    });
    return false;
}

void ZubWebview::openPopup(ZubWebPage *opener, QWebEngineNewWindowRequest &request)
{
    Q_UNUSED(opener);
    m_popups.removeAll(nullptr);
    const QString address = QString::fromUtf8(request.requestedUrl().toEncoded());
    if (!request.isUserInitiated()) {
        LineOutput::printLine(u"Banner: refused a pop-up no click asked for: "_s + address);
        return;
    }
    if (m_popups.size() >= maxPopups) {
        LineOutput::printLine(u"Banner: refused a pop-up, %1 are open: "_s.arg(maxPopups) + address);
        return;
    }
    request.openIn(createWebView());
}

ZubWebPage *ZubWebview::createWebView()
{
    QWebEngineView *view = makeView();
    auto *page = new ZubWebPage(m_profile, this, view);
    view->setPage(page);
    m_layout->addWidget(view, 0, 0);
    view->raise();
    view->show();
    m_popups.append(view);
    emit popupOpened(view);
    return page;
}

void ZubWebview::webViewDidClose(ZubWebPage *page)
{
    QWebEngineView *view = viewOf(page);
    if (removeIfPopup(view))
        view->deleteLater();
}

bool ZubWebview::removeIfPopup(QWebEngineView *view)
{
    if (!view || (view == m_webView && m_webView))
        return false;
    const qsizetype index = m_popups.indexOf(view);
    if (index < 0)
        return false;
    m_popups.removeAt(index);
    m_layout->removeWidget(view);
    view->hide();
    emit popupClosed(view);
    return true;
}

void ZubWebview::releaseWhenLoaded(QWebEngineView *view, const QUrl &url)
{
    m_releasing.removeAll(nullptr);
    // Bounded: the oldest hidden request gives way, and none outlives releaseAfterMs.
    while (m_releasing.size() >= maxPopups)
        m_releasing.takeFirst()->deleteLater();
    m_releasing.append(view);
    QTimer::singleShot(releaseAfterMs, view, &QObject::deleteLater);
    // The load asked for is told as started before this, or not at all, and the navigation the
    // rules cancelled ends as stopped: a load that succeeds or fails is the one asked for, a stop
    // only at its address (the page's time-out).
    connect(view->page(), &QWebEnginePage::loadingChanged, view, [view, url](const QWebEngineLoadingInfo &info) {
        const auto status = info.status();
        if (status == QWebEngineLoadingInfo::LoadSucceededStatus || status == QWebEngineLoadingInfo::LoadFailedStatus
            || (status == QWebEngineLoadingInfo::LoadStoppedStatus && info.url() == url))
            view->deleteLater();
    });
}
