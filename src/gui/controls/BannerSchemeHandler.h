#pragma once
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

// The banner's own schemes, "jscall" and "toapp". Registered with the engine, a script's
// navigation to them reaches the page's rules like a click does (the engine's rule for unknown
// schemes would pass only clicks). The rules cancel those navigations, so a request that still
// arrives here is refused. GUI thread only.
class BannerSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // Before the QApplication exists; later the engine ignores it.
    static void registerSchemes();
    // Once per profile; the handler is the profile's child and goes with it.
    static void installOn(QWebEngineProfile *profile);

    void requestStarted(QWebEngineUrlRequestJob *job) override;
};
