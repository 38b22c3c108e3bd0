/*
 * Drives MessageBoxAlertPresenter with real QMessageBox windows and closes them by pressing their
 * button. Because present() blocks until its box is dismissed, a test first arms
 * dismissWhenShown(), whose timer then fires inside the box's own event loop. What each box showed
 * is collected in Seen records and compared after the boxes are gone. The second test goes through
 * Alerts and checks that two queued alerts are never open together.
 */
#include "alerts/MessageBoxAlertPresenter.h"
#include "display/Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class tst_message_box_alert : public QObject
{
    Q_OBJECT
private slots:
    void showsTextsAndOneOkButton_data();
    void showsTextsAndOneOkButton();
    void queuedAlertsComeOneAfterTheOther();
};

namespace {
struct Seen
{
    QString text;
    QString informative;
    QStringList buttons;
    // The defaults of modality and informativeFormat differ from the values the test expects, so a
    // field that was not filled in fails the comparison.
    Qt::WindowModality modality = Qt::NonModal;
    Qt::TextFormat informativeFormat = Qt::AutoText;
    int openBoxes = 0;
};

// Polls for modal boxes, records each and presses its button, until `count` were seen.
// The polling keeps going by itself: the next box may open inside the same event-loop turn.
void dismissWhenShown(std::vector<Seen> *seen, size_t count = 1)
{
    QTimer::singleShot(10, qApp, [seen, count] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A box that is missing or not yet visible is not recorded; the poll is armed again and
        // looks 10 ms later.
        if (!box || !box->isVisible()) {
            dismissWhenShown(seen, count);
            return;
        }
        Seen s;
        s.text = box->text();
        s.informative = box->informativeText();
        for (QAbstractButton *b : box->buttons())
            s.buttons << b->text();
        s.modality = box->windowModality();
        // Found by the object name Qt gives the label. Without such a label the format stays
        // AutoText.
        if (auto *label = box->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s))
            s.informativeFormat = label->textFormat();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w) && w->isVisible())
                ++s.openBoxes;
        seen->push_back(s);
        // Armed again before the click, since the click ends this box's loop. With count 2 the
        // first box gives size 1 and polls on; the second gives size 2 and stops.
        if (seen->size() < count)
            dismissWhenShown(seen, count);
        box->buttons().first()->click();
    });
}
}

void tst_message_box_alert::showsTextsAndOneOkButton_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("informative");
    QTest::newRow("error") << u"error"_s << u"네트워크 연결을 확인하고 다시 시도하세요."_s;
    QTest::newRow("empty message") << QString() << u"msg"_s;
    QTest::newRow("markup stays text") << u"<b>bold</b>"_s << u"<i>x</i>"_s;
}

void tst_message_box_alert::showsTextsAndOneOkButton()
{
    QFETCH(QString, message);
    QFETCH(QString, informative);
    MessageBoxAlertPresenter presenter;
    std::vector<Seen> seen;
    dismissWhenShown(&seen);
    presenter.present(message, informative);
    QCOMPARE(seen.size(), size_t(1));
    QCOMPARE(seen[0].text, message);
    QCOMPARE(seen[0].informative, informative);
    QCOMPARE(seen[0].buttons, QStringList{u"OK"_s});
    QCOMPARE(seen[0].modality, Qt::ApplicationModal);
    if (!informative.isEmpty())
        QCOMPARE(seen[0].informativeFormat, Qt::PlainText);
}

void tst_message_box_alert::queuedAlertsComeOneAfterTheOther()
{
    MessageBoxAlertPresenter presenter;
    Alerts::setPresenter(&presenter);
    std::vector<Seen> seen;
    dismissWhenShown(&seen, 2);
    Alerts::showAlertLater(u"first"_s, QString());
    Alerts::showAlertLater(u"second"_s, QString());
    QVERIFY(seen.empty());
    QTRY_COMPARE(seen.size(), size_t(2));
    Alerts::setPresenter(nullptr);
    QCOMPARE(seen[0].text, u"first"_s);
    QCOMPARE(seen[1].text, u"second"_s);
    QCOMPARE(seen[0].openBoxes, 1);
    QCOMPARE(seen[1].openBoxes, 1);
}

QTEST_MAIN(tst_message_box_alert)
#include "tst_message_box_alert.moc"
