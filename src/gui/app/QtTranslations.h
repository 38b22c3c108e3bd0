#pragma once

class QCoreApplication;

// Qt's own texts (standard buttons, the folder chooser Qt draws where the desktop has none of
// its own, the banner's context menu) in Korean like the rest of the window, whatever the
// user's locale says.
class QtTranslations
{
public:
    // Installs the Korean qtbase and qtwebengine catalogues found in Qt's translations folder;
    // returns how many were installed. A missing catalogue leaves those texts in English.
    static int installKorean(QCoreApplication &app);
};
