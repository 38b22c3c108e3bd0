#pragma once
#include <QString>

// The language of the window, its alerts and Qt's own dialogs: English when the desktop's first
// language is English, Korean for every other language and for none (the C locale). The first
// language is the first entry of LANGUAGE, else LC_ALL, else LC_MESSAGES, else LANG: the first
// of these that is set and not empty. Lines on standard output and --help never follow it.
class UiLanguage
{
public:
    enum class Language {
        Korean,
        English,
    };

    static Language fromEnvironment();
    static Language fromValues(const QString &language, const QString &lcAll, const QString &lcMessages,
                               const QString &lang);
    // "ko" or "en": the suffix of the catalogues' names.
    static QString code(Language language);
};
