/*
 * Checks the wording the user sees, with and without a translator. The table holds functions
 * instead of finished strings, so each text is made while its own row runs. The last case installs
 * a translator that puts marks around the source text, then removes it and expects the plain
 * source again.
 */
#include "display/DisplayFormats.h"
#include "display/FileStatsDisplay.h"
#include "display/Texts.h"

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Answers every text of the catalogue's context with a marked copy of its source, so a test
// sees which texts a translation reaches.
class MarkingTranslator : public QTranslator
{
public:
    // A QTranslator with no file loaded counts as empty, and installTranslator() refuses an empty
    // one with false.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null string tells Qt that there is no translation, and the source text is used.
        if (qstrcmp(context, "Texts") != 0)
            return {};
        return u"<"_s + QString::fromUtf8(sourceText) + u">"_s;
    }
};

using Text = std::function<QString()>;

} // namespace

// Qt Test keeps column values by their meta type, so the function type has to be declared before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Text)

class tst_texts : public QObject
{
    Q_OBJECT
private slots:
    void untranslatedTextsStayAsTheyWere_data();
    void untranslatedTextsStayAsTheyWere();
    void aTranslationReplacesTexts();
};

void tst_texts::untranslatedTextsStayAsTheyWere_data()
{
    QTest::addColumn<Text>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("status complete") << Text(&FileStatsDisplay::completeText) << u"완료"_s;
    QTest::newRow("retry with seconds") << Text([] { return Texts::retryPending(7); }) << u"재시도 대기 중 (7초)"_s;
    QTest::newRow("unknown time") << Text([] { return DisplayFormats::remainingTimeText(0, 10); }) << u"측정불가"_s;
    QTest::newRow("disk before a start") << Text([] {
        return Texts::diskSpaceBeforeStart(u"/d/"_s, u"2.00MB"_s, u"1.00MB"_s);
    }) << u"저장할 공간이 부족합니다. 폴더: /d/, 필요한 공간: 2.00MB, 남은 공간: 1.00MB"_s;
    QTest::newRow("disk full while writing")
        << Text(&Texts::diskFullWhileWriting)
        << u"디스크 공간이 부족하여 파일을 저장하지 못했습니다. 공간을 확보한 뒤 다시 시도하세요."_s;
    QTest::newRow("placing failed, three values")
        << Text([] { return Texts::placingFailed(u"r"_s, u"t"_s, u"s"_s); })
        << u"받은 파일을 저장 위치로 옮기지 못했습니다. 이유: r. 저장할 위치: t. 받은 파일은 s 에 있으며, 다운로드를 "
           "누르면 다시 옮깁니다."_s;
    QTest::newRow("an English text of the queue") << Text(&Texts::downloadFailed) << u"Download failed!!!"_s;
}

void tst_texts::untranslatedTextsStayAsTheyWere()
{
    QFETCH(Text, text);
    QFETCH(QString, expected);
    QCOMPARE(text(), expected);
}

void tst_texts::aTranslationReplacesTexts()
{
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    const QString status = FileStatsDisplay::waitingText();
    // The arguments go in after the translation.
    const QString retry = Texts::retryPending(3);
    // Both texts were fetched while the translator was in place. It goes before the comparisons so
    // that the last one sees the untranslated state.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(status, u"<대기중>"_s);
    // The 3 stands inside the marks, which shows that the number was filled into the translated
    // text.
    QCOMPARE(retry, u"<재시도 대기 중 (3초)>"_s);
    QCOMPARE(FileStatsDisplay::waitingText(), u"대기중"_s);
}

QTEST_GUILESS_MAIN(tst_texts)
#include "tst_texts.moc"
