/*
 * Loads the chosen language's catalogues and counts those that were installed: at most one for
 * English, at most two otherwise. A catalogue that fails is reported and skipped, so the next one
 * is still tried.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
bool installOne(QCoreApplication &app, const QString &name, const QString &folder)
{
    // Owned by the application: a translator must outlive every text it answers for.
    auto *translator = new QTranslator(&app);
    if (translator->load(name, folder) && QCoreApplication::installTranslator(translator))
        return true;
    // Without this the unused translator would stay with the application until its end.
    delete translator;
    std::fprintf(stderr, "torvane-downloader: no catalogue %s in %s\n", qPrintable(name), qPrintable(folder));
    return false;
}
}

QString QtTranslations::programFolder()
{
    // An executable in /usr/libexec/app gives /usr/share/torvane-downloader/translations;
    // cleanPath() resolves the ".." parts as text only.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../../share/torvane-downloader/translations"_s);
}

int QtTranslations::install(QCoreApplication &app, UiLanguage::Language language)
{
    int installed = 0;
    if (language == UiLanguage::Language::English) {
        installed += installOne(app, u"torvane_en"_s, programFolder()) ? 1 : 0;
        return installed;
    }
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString &catalogue : {u"qtbase_ko"_s, u"qtwebengine_ko"_s})
        installed += installOne(app, catalogue, qtFolder) ? 1 : 0;
    return installed;
}
