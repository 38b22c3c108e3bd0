#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

int QtTranslations::installKorean(QCoreApplication &app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    int installed = 0;
    for (const char *catalogue : {"qtbase_ko", "qtwebengine_ko"}) {
        // Owned by the application: a translator must outlive every text it answers for.
        auto *translator = new QTranslator(&app);
        if (translator->load(QLatin1String(catalogue), folder) && QCoreApplication::installTranslator(translator))
            ++installed;
        else
            delete translator;
    }
    return installed;
}
