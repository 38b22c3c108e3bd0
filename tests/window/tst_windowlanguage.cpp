// The window in the desktop's language, chosen as main() chooses it: run once under
// LANG=en_US.UTF-8 (English) and once under the C locale (Korean); TORVANE_EXPECT_LANGUAGE names
// the language the run expects.
#include "WindowTestKit.h"

#include "app/QtTranslations.h"
#include "controls/ZubButton.h"
#include "display/UiLanguage.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace Qt::StringLiterals;

// Checks that one choice of language reaches the window's labels, its table headers, its quit
// alert and a message box of Qt's own. initTestCase() runs first: it sets m_english, which
// expected() reads in the later slots to pick one of two literals, and installs the translations
// on the application. Each of the two test slots then builds a window of its own, so neither
// depends on what the other left open.
class TestWindowLanguage : public QObject
{
    Q_OBJECT

    bool m_english = false;
    // The text the run expects: English or Korean.
    QString expected(const QString &english, const QString &korean) const { return m_english ? english : korean; }

private slots:
    void initTestCase()
    {
        const QString expect = qEnvironmentVariable("TORVANE_EXPECT_LANGUAGE");
        QVERIFY2(expect == u"en"_s || expect == u"ko"_s, "set TORVANE_EXPECT_LANGUAGE to en or ko");
        m_english = expect == u"en"_s;
        const UiLanguage::Language language = UiLanguage::fromEnvironment();
        // The language taken from the environment has to match the one the run expects. A failure
        // in initTestCase() keeps Qt Test from running the other slots, so a run under the wrong
        // locale stops here and not at the first label.
        QCOMPARE(UiLanguage::code(language), expect);
        QVERIFY(QtTranslations::install(*QCoreApplication::instance(), language) >= 1);
        WindowTestKit::cleanState();
    }

    void labelsOfTheWindow()
    {
        const std::unique_ptr<ViewController> window = WindowTestKit::window();
        QCOMPARE(WindowTestKit::label(*window, "captionSavePath"), expected(u"Save to"_s, u"저장 위치"_s));
        QCOMPARE(WindowTestKit::label(*window, "captionSpeed"), expected(u"Speed"_s, u"속도"_s));
        auto *start = window->findChild<ZubButton *>(u"startButton"_s);
        QVERIFY(start);
        QCOMPARE(start->text(), expected(u" Download"_s, u" 다운로드"_s));
        auto *table = window->findChild<QTableView *>(u"tableView"_s);
        QVERIFY(table);
        QStringList titles;
        for (int column = 0; column < table->model()->columnCount(); ++column)
            titles << table->model()->headerData(column, Qt::Horizontal).toString();
        // Looked up by membership, so the order of the columns does not matter; a failure prints
        // the titles found.
        QVERIFY2(titles.contains(expected(u"File name"_s, u"파일명"_s)), qPrintable(titles.join(u", "_s)));
        QVERIFY2(titles.contains(expected(u"Time left"_s, u"남은 시간"_s)), qPrintable(titles.join(u", "_s)));
    }

    // An alert of the window, its buttons, and a dialog of Qt's own, in the same language.
    void alertAndQtDialog()
    {
        const std::unique_ptr<ViewController> window = WindowTestKit::window();
        window->confirmQuit();
        QMessageBox *sheet = nullptr;
        // The assignment inside the condition looks the box up again on each retry, and the
        // pointer of the last one is used below.
        QTRY_VERIFY((sheet = window->findChild<QMessageBox *>(u"confirmQuitSheet"_s)) && sheet->isVisible());
        QCOMPARE(sheet->text(), expected(u"The transfer will stop."_s, u"전송을 중단합니다."_s));
        QStringList buttons;
        for (QAbstractButton *button : sheet->buttons())
            buttons << button->text();
        QVERIFY2(buttons.contains(expected(u"OK"_s, u"확인"_s)), qPrintable(buttons.join(u", "_s)));
        QVERIFY2(buttons.contains(expected(u"Cancel"_s, u"취소"_s)), qPrintable(buttons.join(u", "_s)));
        sheet->reject();

        QMessageBox box;
        box.setStandardButtons(QMessageBox::Cancel);
        // Qt may mark a shortcut letter in a button's text, so "&Cancel" has to compare as
        // "Cancel".
        const QString cancel = box.button(QMessageBox::Cancel)->text().remove(u'&');
        // The Korean wording belongs to Qt's own translation, so that branch asks only that the
        // text is neither empty nor English.
        if (m_english)
            QCOMPARE(cancel, u"Cancel"_s);
        else
            QVERIFY2(cancel != u"Cancel"_s && !cancel.isEmpty(), qPrintable(cancel));
    }
};

QTEST_MAIN(TestWindowLanguage)
#include "tst_windowlanguage.moc"
