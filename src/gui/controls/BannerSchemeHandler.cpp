#include "BannerSchemeHandler.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <array>

namespace {
const std::array<QByteArray, 2> schemes{QByteArrayLiteral("jscall"), QByteArrayLiteral("toapp")};

bool registered(const QByteArray &name)
{
    return QWebEngineUrlScheme::schemeByName(name).name() == name;
}
}

void BannerSchemeHandler::registerSchemes()
{
    for (const QByteArray &name : schemes) {
        if (registered(name))
            continue;
        QWebEngineUrlScheme scheme(name);
        // Path: the engine keeps the address as written ("toapp://goEvent:http://...",
        // "jscall:host/x"), so the rules see what the page wrote.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

void BannerSchemeHandler::installOn(QWebEngineProfile *profile)
{
    BannerSchemeHandler *handler = nullptr;
    for (const QByteArray &name : schemes) {
        // Unregistered (an application made without prepareEnvironment) the engine's own rule
        // for unknown schemes stays: clicks still reach the rules.
        if (!registered(name) || profile->urlSchemeHandler(name))
            continue;
        if (!handler)
            handler = new BannerSchemeHandler(profile);
        profile->installUrlSchemeHandler(name, handler);
    }
}

void BannerSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
}
