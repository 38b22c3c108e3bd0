#pragma once
#include "display/UiLanguage.h"

#include <QString>

class QCoreApplication;

// The catalogues of the chosen language: for English the program's own (its texts are written
// in Korean), for Korean Qt's own (standard buttons, the folder chooser Qt draws where the
// desktop has none, the banner's context menu), so that Qt's dialogs speak as the window does.
class QtTranslations
{
public:
    // Installs them; returns how many were installed. A missing catalogue leaves its texts as
    // they are written (the program's in Korean, Qt's in English), with a line on standard error.
    static int install(QCoreApplication &app, UiLanguage::Language language);
    // Where the program's catalogues are: share/torvane-downloader/translations beside the
    // executable's libexec folder, which is also where the build tree puts them.
    static QString programFolder();
};
