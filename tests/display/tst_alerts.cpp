/*
 * Checks when, in what order and on which thread alerts reach the installed presenter, and how
 * alerts about failed files merge. init() installs one shared recording presenter and empties its
 * lists, and cleanup() takes it away, so a case counts only what it caused itself. An alert asked
 * for "later" is shown once the event loop runs, so the cases wait with QTRY_COMPARE for the
 * expected count. With no presenter set, the text is expected on standard output instead.
 */
#include "StdoutCapture.h"
#include "display/AlertPresenter.h"
#include "display/Alerts.h"

#include <QEventLoop>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// Stands in for a modal box: present() spins a nested event loop, as exec() does, and records
// what it showed and whether another alert was already on screen.
class RecordingPresenter : public AlertPresenter
{
public:
    struct Shown
    {
        QString message;
        QString informative;
        int depth;
        bool onMainThread;
    };

    void present(const QString &message, const QString &informative) override
    {
        // exchange() empties the hook before calling it, so a present() that starts from inside
        // the hook cannot run it again.
        if (whilePresenting)
            std::exchange(whilePresenting, nullptr)();
        ++m_depth;
        // Depth 1 means no other alert was up. One presented from inside the nested loop below
        // would be recorded with 2.
        shown.push_back({message, informative, m_depth, QThread::currentThread() == qApp->thread()});
        QEventLoop loop;
        // The timer plays the user who dismisses the box. Until it fires, work queued for the main
        // thread can run inside exec(), which is how a wrongly nested alert would come to light.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        --m_depth;
    }

    void update(const QString &informative) override { updates.push_back(informative); }

    std::vector<Shown> shown;
    std::vector<QString> updates;
    // Runs once, as the next alert comes on screen.
    std::function<void()> whilePresenting;

private:
    int m_depth = 0;
};
}

class tst_alerts : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        Alerts::setPresenter(&m_presenter);
        // Qt Test runs the cases on one object, so the presenter still holds what the previous
        // case showed.
        m_presenter.shown.clear();
        m_presenter.updates.clear();
    }
    void cleanup() { Alerts::setPresenter(nullptr); }

    void showAlertPresentsAtOnce();
    void laterRunsAfterTheCallerReturns();
    void twoLaterAlertsOneAfterTheOther();
    void laterFromAnotherThread();
    void emptyTextsAreShown();
    void withoutPresenterPrintsALine();
    void fileAlertsJoinTheOneShown();

private:
    RecordingPresenter m_presenter;
};

void tst_alerts::showAlertPresentsAtOnce()
{
    Alerts::showAlert(u"error"_s, u"Download failed!!!"_s);
    QCOMPARE(m_presenter.shown.size(), size_t(1));
    QCOMPARE(m_presenter.shown[0].message, u"error"_s);
    QCOMPARE(m_presenter.shown[0].informative, u"Download failed!!!"_s);
}

void tst_alerts::laterRunsAfterTheCallerReturns()
{
    Alerts::showAlertLater(u"msg"_s, QString());
    // No events are handled between the two calls, so an alert here would have been shown inside
    // the caller.
    QVERIFY(m_presenter.shown.empty());
    QTRY_COMPARE(m_presenter.shown.size(), size_t(1));
    QCOMPARE(m_presenter.shown[0].message, u"msg"_s);
}

void tst_alerts::twoLaterAlertsOneAfterTheOther()
{
    Alerts::showAlertLater(u"first"_s, u"1"_s);
    Alerts::showAlertLater(u"second"_s, u"2"_s);
    QVERIFY(m_presenter.shown.empty());
    QTRY_COMPARE(m_presenter.shown.size(), size_t(2));
    QCOMPARE(m_presenter.shown[0].message, u"first"_s);
    QCOMPARE(m_presenter.shown[1].message, u"second"_s);
    // The second began only after the first was dismissed, not inside its event loop.
    QCOMPARE(m_presenter.shown[0].depth, 1);
    QCOMPARE(m_presenter.shown[1].depth, 1);
}

void tst_alerts::laterFromAnotherThread()
{
    QThread *worker = QThread::create([] { Alerts::showAlertLater(u"from worker"_s, u"x"_s); });
    worker->start();
    // The main thread is blocked while it waits, so a call that needed an answer from it would run
    // into the 5 seconds.
    QVERIFY(worker->wait(5000));
    delete worker;
    QTRY_COMPARE(m_presenter.shown.size(), size_t(1));
    QCOMPARE(m_presenter.shown[0].message, u"from worker"_s);
    QVERIFY(m_presenter.shown[0].onMainThread);
}

void tst_alerts::emptyTextsAreShown()
{
    Alerts::showAlertLater(QString(), QString());
    QTRY_COMPARE(m_presenter.shown.size(), size_t(1));
    // QString counts null and empty as equal, so this asks only that the alert appears, not which
    // of the two it carries.
    QCOMPARE(m_presenter.shown[0].message, QString());
    QCOMPARE(m_presenter.shown[0].informative, QString());
}

void tst_alerts::withoutPresenterPrintsALine()
{
    Alerts::setPresenter(nullptr);
    StdoutCapture capture;
    Alerts::showAlert(u"네트워크"_s, u"다시 시도하세요."_s);
    QVERIFY2(capture.text().contains(u"네트워크"_s), qPrintable(capture.text()));
    QVERIFY(capture.text().contains(u"다시 시도하세요."_s));
    // Title and text have to share one line of output.
    QCOMPARE(capture.lines().size(), 1);
}

void tst_alerts::fileAlertsJoinTheOneShown()
{
    const QString a = u"파일 \"a.bin\": 서버에 파일이 없습니다 (HTTP 404)"_s;
    const QString b = u"파일 \"b.bin\": 연결이 끊어졌습니다"_s;
    // While the first is on screen: a second file joins it, the first again adds nothing, and
    // an alert of another kind waits for its turn.
    m_presenter.whilePresenting = [&] {
        // The heading differs from the one on screen, and the update expected below has only the
        // first heading: a file that joins adds its line and nothing else.
        Alerts::showFileAlertLater(u"error"_s, u"네트워크 연결을 확인하고 다시 시도하세요."_s, b);
        Alerts::showFileAlertLater(u"error"_s, u"Download failed!!!"_s, a);
        Alerts::showAlertLater(u"업데이트"_s, u"other"_s);
    };
    Alerts::showFileAlertLater(u"error"_s, u"Download failed!!!"_s, a);
    QTRY_COMPARE(m_presenter.shown.size(), size_t(2));
    QCOMPARE(m_presenter.shown[0].informative, u"Download failed!!!\n\n"_s + a);
    // One update for two file alerts: b adds a line, while the repeated a changes nothing and
    // sends none.
    QCOMPARE(m_presenter.updates, std::vector<QString>{u"Download failed!!!\n\n"_s + a + u'\n' + b});
    QCOMPARE(m_presenter.shown[1].message, u"업데이트"_s);
    QCOMPARE(m_presenter.shown[1].depth, 1);

    // Two that wait together are one alert; once it is gone, the next failure is a new one.
    Alerts::showAlertLater(u"first"_s, QString());
    // A plain alert is on screen when both files fail, so there is no file alert to join. They
    // wait and merge with each other: the count goes from 2 to 4, not to 5.
    m_presenter.whilePresenting = [&] {
        Alerts::showFileAlertLater(u"error"_s, u"Download failed!!!"_s, a);
        Alerts::showFileAlertLater(u"error"_s, u"Download failed!!!"_s, b);
    };
    QTRY_COMPARE(m_presenter.shown.size(), size_t(4));
    QCOMPARE(m_presenter.shown[3].informative, u"Download failed!!!\n\n"_s + a + u'\n' + b);
    Alerts::showFileAlertLater(u"error"_s, u"Download failed!!!"_s, b);
    QTRY_COMPARE(m_presenter.shown.size(), size_t(5));
    QCOMPARE(m_presenter.shown[4].informative, u"Download failed!!!\n\n"_s + b);
}

QTEST_GUILESS_MAIN(tst_alerts)
#include "tst_alerts.moc"
