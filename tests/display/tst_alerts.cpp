/*
 * Checks how Alerts hands texts to the installed presenter: at once through showAlert, and from a
 * later event-loop turn through showAlertLater. init() installs one shared RecordingPresenter and
 * empties its list, and cleanup() takes it out again, so a test sees just its own records. Tests
 * of later alerts let QTRY_COMPARE run the event loop until the records arrive. The last test
 * removes the presenter and reads standard output instead.
 */
#include "StdoutCapture.h"
#include "display/AlertPresenter.h"
#include "display/Alerts.h"

#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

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
        // Raised before the nested loop and lowered after it: an alert presented from inside
        // loop.exec() is recorded with depth 2, one that waits for the dismissal with depth 1.
        ++m_depth;
        shown.push_back({message, informative, m_depth, QThread::currentThread() == qApp->thread()});
        QEventLoop loop;
        // Plays the dismissal. For these 20 ms other queued events can run inside the loop, which
        // is when a badly queued second alert would show up.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        --m_depth;
    }

    std::vector<Shown> shown;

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
        m_presenter.shown.clear();
    }
    void cleanup() { Alerts::setPresenter(nullptr); }

    void showAlertPresentsAtOnce();
    void laterRunsAfterTheCallerReturns();
    void twoLaterAlertsOneAfterTheOther();
    void laterFromAnotherThread();
    void emptyTextsAreShown();
    void withoutPresenterPrintsALine();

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
    // wait() blocks the main thread without running its event loop, so an alert queued for that
    // thread cannot appear until QTRY_COMPARE spins it. The worker may be deleted only once it has
    // finished.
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
    // Exactly one line in total, so both texts have to stand on the same one.
    QCOMPARE(capture.lines().size(), 1);
}

QTEST_GUILESS_MAIN(tst_alerts)
#include "tst_alerts.moc"
