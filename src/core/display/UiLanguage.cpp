/*
 * Chooses English or Korean from the locale variables; fromEnvironment only reads them, and
 * fromValues decides from plain strings.
 */
#include "UiLanguage.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

UiLanguage::Language UiLanguage::fromEnvironment()
{
    return fromValues(qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
                      qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG"));
}

UiLanguage::Language UiLanguage::fromValues(const QString &language, const QString &lcAll,
                                            const QString &lcMessages, const QString &lang)
{
    QString first;
    // Only LANGUAGE is a colon-separated list, so it is cut to its first entry: "de:en" counts as
    // "de", while ":en" has an empty first entry and falls through to LC_ALL.
    for (const QString &value : {language.section(u':', 0, 0), lcAll, lcMessages, lang}) {
        if (!value.trimmed().isEmpty()) {
            first = value.trimmed();
            break;
        }
    }
    // "en", "en_GB", "en_US.UTF-8", "en@quot": the language is what comes before the first of "_.@".
    const qsizetype end = first.indexOf(QRegularExpression(u"[_.@]"_s));
    // "C.UTF-8" becomes "c" here and so ends as Korean.
    const QString name = (end < 0 ? first : first.left(end)).toLower();
    return name == u"en" ? Language::English : Language::Korean;
}

QString UiLanguage::code(Language language)
{
    return language == Language::English ? u"en"_s : u"ko"_s;
}
