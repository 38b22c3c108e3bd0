// The window's language from the desktop's locale variables.
#include "display/UiLanguage.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Language = UiLanguage::Language;

// Passes the four locale variables as plain strings, so the environment of the machine that runs
// the test plays no part. The first variable that is set decides, in the order LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, and a language other than English gives Korean.
class TestUiLanguage : public QObject
{
    Q_OBJECT

private slots:
    void fromValues_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<Language>("expected");
        // A null string stands for a variable that is not set. The columns follow the order of
        // precedence, LANG last.
        QTest::newRow("nothing set: Korean") << QString() << QString() << QString() << QString() << Language::Korean;
        QTest::newRow("C locale: Korean") << QString() << QString() << QString() << u"C"_s << Language::Korean;
        QTest::newRow("C.UTF-8: Korean") << QString() << QString() << QString() << u"C.UTF-8"_s << Language::Korean;
        QTest::newRow("POSIX: Korean") << QString() << QString() << QString() << u"POSIX"_s << Language::Korean;
        QTest::newRow("LANG English") << QString() << QString() << QString() << u"en_US.UTF-8"_s << Language::English;
        QTest::newRow("LANG Korean") << QString() << QString() << QString() << u"ko_KR.UTF-8"_s << Language::Korean;
        QTest::newRow("LANG German: Korean") << QString() << QString() << QString() << u"de_DE.UTF-8"_s
                                             << Language::Korean;
        // The language is what stands before the territory, encoding or modifier and has to be
        // exactly "en": en_US.UTF-8 and en@quot match, eng does not.
        QTest::newRow("LANG en alone") << QString() << QString() << QString() << u"en"_s << Language::English;
        QTest::newRow("LANG en@quot") << QString() << QString() << QString() << u"en@quot"_s << Language::English;
        QTest::newRow("a language starting with en is not English")
            << QString() << QString() << QString() << u"eng"_s << Language::Korean;
        QTest::newRow("LC_MESSAGES before LANG")
            << QString() << QString() << u"ko_KR.UTF-8"_s << u"en_US.UTF-8"_s << Language::Korean;
        QTest::newRow("LC_ALL before LC_MESSAGES")
            << QString() << u"en_GB.UTF-8"_s << u"ko_KR.UTF-8"_s << u"ko_KR.UTF-8"_s << Language::English;
        // C counts as a set value: LC_ALL decides for Korean here, and the English LANG behind it
        // is not asked.
        QTest::newRow("LC_ALL=C before an English LANG")
            << QString() << u"C"_s << QString() << u"en_US.UTF-8"_s << Language::Korean;
        // LANGUAGE is a list divided by colons. Of en_US:ko the entry en_US is taken, and it
        // outranks the Korean LC_ALL and LANG.
        QTest::newRow("LANGUAGE first") << u"en_US:ko"_s << u"ko_KR.UTF-8"_s << QString() << u"ko_KR.UTF-8"_s
                                        << Language::English;
        QTest::newRow("LANGUAGE's first entry only")
            << u"ko:en"_s << QString() << QString() << u"en_US.UTF-8"_s << Language::Korean;
        // The text before the colon is empty, so the whole variable is passed over. The ko behind
        // the colon is not tried, and LANG makes it English.
        QTest::newRow("an empty first entry of LANGUAGE is none")
            << u":ko"_s << QString() << QString() << u"en_US.UTF-8"_s << Language::English;
    }
    void fromValues()
    {
        QFETCH(QString, language);
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(Language, expected);
        QCOMPARE(UiLanguage::fromValues(language, lcAll, lcMessages, lang), expected);
    }

    void codes()
    {
        QCOMPARE(UiLanguage::code(Language::English), u"en"_s);
        QCOMPARE(UiLanguage::code(Language::Korean), u"ko"_s);
    }
};

QTEST_GUILESS_MAIN(TestUiLanguage)
#include "tst_uilanguage.moc"
