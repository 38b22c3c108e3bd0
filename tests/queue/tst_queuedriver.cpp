// The queue driver's transitions against recording fakes: no window, no network, no waits.
#include "QueueDriverFakes.h"

#include "queue/QueueDriver.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using State = QueueDriver::State;
Q_DECLARE_METATYPE(QueueDriver::State)

namespace {

// A queue written as "a,b:C,c:P": identifiers with an optional code.
QList<List::FileRef> queueFrom(const QString &text)
{
    QList<List::FileRef> queue;
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts)) {
        auto entry = std::make_shared<List::file>();
        const QStringList parts = item.split(u':');
        entry->file_name = parts.value(0);
        entry->vf_title = entry->file_name;
        entry->stats = parts.value(1);
        entry->size = 10;
        queue.append(entry);
    }
    return queue;
}

std::optional<ZubNetworkResult> answer(const char *json)
{
    return ZubNetworkResult::decode(QJsonDocument::fromJson(json).object());
}

QString codes(const QList<List::FileRef> &queue)
{
    QStringList out;
    for (const List::FileRef &entry : queue)
        out.append(entry->stats.isEmpty() ? QStringLiteral("-") : entry->stats);
    return out.join(u',');
}

struct Rig
{
    explicit Rig(const QString &queueText)
        : queue(queueFrom(queueText))
        , view(queue, log)
        , addresses(log)
        , transfers(log)
        , placer(log)
        , clock(log)
    {
        QueueDriver::Ports ports;
        ports.view = &view;
        ports.addresses = &addresses;
        ports.transfers = &transfers;
        ports.placer = &placer;
        ports.clock = &clock;
        driver = std::make_unique<QueueDriver>(queue, ports);
        // What the event loop would bring during the quit wait: the pause report of the
        // transfer that is stopping.
        clock.duringWait = [this] {
            if (!driver->transferIdentifier().isEmpty())
                driver->transferEnded(driver->transferIdentifier(), std::nullopt, QStringLiteral("pause"), std::nullopt);
        };
        driver->refresh(false);
    }

    // One step of a row's script; false for a step the rig does not know.
    bool step(const QString &step)
    {
        if (step == u"start") {
            driver->startPressed();
        } else if (step == u"auto") {
            driver->refresh(true);
        } else if (step == u"quit") {
            driver->stopAndQuit();
        } else if (step == u"placing fails") {
            placer.succeeds = false;
        } else if (step.startsWith(u"answer ")) {
            const QString kind = step.mid(7);
            std::optional<ZubNetworkResult> result;
            if (kind == u"ok")
                result = answer(R"({"code":"000","data":[{"vf_url":"https://files.test/x"}]})");
            else if (kind == u"refused")
                result = answer(R"({"code":"903","msg":"없음"})");
            else if (kind == u"empty")
                result = answer(R"({"code":"000","data":[]})");
            else if (kind == u"bad address")
                result = answer(R"({"code":"000","data":[{"vf_url":"file:///etc/passwd"}]})");
            else if (kind != u"none")
                return false;
            return addresses.answerOldest(result);
        } else if (step.startsWith(u"report ")) {
            // "report a pause", "report a success", "report a" (the empty status)
            const QStringList parts = step.split(u' ');
            const QString identifier = parts.value(1);
            const QString status = parts.value(2);
            const std::optional<QString> location = status == u"success"
                ? std::optional<QString>(QStringLiteral("/staged/") + identifier)
                : std::nullopt;
            driver->transferEnded(identifier, location, status, std::nullopt);
        } else {
            return false;
        }
        return true;
    }

    QList<List::FileRef> queue;
    QueueDriverLog log;
    FakeQueueView view;
    FakeAddressSource addresses;
    FakeTransfers transfers;
    FakePlacer placer;
    FakeQueueClock clock;
    std::unique_ptr<QueueDriver> driver;
};

} // namespace

class tst_QueueDriver : public QObject
{
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
    void intakeStartsOnceForABatch();
    void intakeWhileRunningStartsNothing();
    void observersHearTheQueue();
    void failureReasonIsKeptPerEntry();
};

void tst_QueueDriver::transitions_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QStringList>("steps");    // all but the last set the stage
    QTest::addColumn<QStringList>("effects");  // what the last step did, in order
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<qsizetype>("current");

    const QString network = QStringLiteral("alert error|네트워크 연결을 확인하고 다시 시도하세요.");
    const QString started = QStringLiteral("start a https://files.test/x");
    const QString placedA = QStringLiteral("move /staged/a -> /target/a");

    QTest::newRow("start asks for the address")
        << u"a,b"_s << QStringList{u"start"_s} << QStringList{u"request a"_s, u"button 1"_s} << State::Requesting << u"-,-"_s << qsizetype(0);
    QTest::newRow("start skips complete entries")
        << u"a:C,b"_s << QStringList{u"start"_s} << QStringList{u"request b"_s, u"button 1"_s} << State::Requesting << u"C,-"_s << qsizetype(1);
    QTest::newRow("start on an empty queue does nothing")
        << u""_s << QStringList{u"start"_s} << QStringList{} << State::Idle << u""_s << qsizetype(-1);
    QTest::newRow("start with every entry complete does nothing")
        << u"a:C"_s << QStringList{u"start"_s} << QStringList{} << State::Idle << u"C"_s << qsizetype(-1);
    QTest::newRow("pause before the answer")
        << u"a"_s << QStringList{u"start"_s, u"start"_s} << QStringList{u"button 0"_s} << State::RequestCancelled << u"-"_s << qsizetype(0);
    QTest::newRow("start again while the answer is out sends nothing new")
        << u"a"_s << QStringList{u"start"_s, u"start"_s, u"start"_s} << QStringList{u"button 1"_s} << State::Requesting << u"-"_s << qsizetype(0);
    QTest::newRow("a cancelled request's answer starts nothing")
        << u"a"_s << QStringList{u"start"_s, u"start"_s, u"answer ok"_s} << QStringList{} << State::Idle << u"-"_s << qsizetype(0);
    QTest::newRow("the address starts the transfer")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s} << QStringList{started, u"row 0"_s} << State::Transferring << u"I"_s << qsizetype(0);
    QTest::newRow("no answer")
        << u"a:P"_s << QStringList{u"start"_s, u"answer none"_s} << QStringList{network, u"button 0"_s} << State::Idle << u"P"_s << qsizetype(0);
    QTest::newRow("refused")
        << u"a"_s << QStringList{u"start"_s, u"answer refused"_s} << QStringList{u"alert |없음"_s, u"button 0"_s} << State::Idle << u"-"_s << qsizetype(0);
    QTest::newRow("empty list without msg ends silently")
        << u"a"_s << QStringList{u"start"_s, u"answer empty"_s} << QStringList{u"button 0"_s} << State::Idle << u"-"_s << qsizetype(0);
    QTest::newRow("an address that is not on the web")
        << u"a"_s << QStringList{u"start"_s, u"answer bad address"_s}
        << QStringList{u"alert error|다운로드 주소가 올바르지 않습니다."_s, u"button 0"_s} << State::Idle << u"-"_s << qsizetype(0);
    QTest::newRow("pause asks the manager once")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"start"_s} << QStringList{u"pause a"_s, u"button 0"_s} << State::Stopping << u"I"_s << qsizetype(0);
    QTest::newRow("start while stopping waits for the report")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"start"_s, u"start"_s} << QStringList{u"button 1"_s} << State::StoppingThenStart << u"I"_s << qsizetype(0);
    QTest::newRow("pause again while stopping asks nothing more")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"start"_s, u"start"_s, u"start"_s} << QStringList{u"button 0"_s} << State::Stopping << u"I"_s << qsizetype(0);
    QTest::newRow("pause report")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"start"_s, u"report a pause"_s}
        << QStringList{u"row 0"_s, u"button 0"_s, u"handled a pause"_s} << State::Idle << u"P"_s << qsizetype(0);
    QTest::newRow("pause report after start again asks again")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"start"_s, u"start"_s, u"report a pause"_s}
        << QStringList{u"row 0"_s, u"button 0"_s, u"handled a pause"_s, u"request a"_s, u"button 1"_s} << State::Requesting << u"P"_s << qsizetype(0);
    QTest::newRow("success places and goes on")
        << u"a,b"_s << QStringList{u"start"_s, u"answer ok"_s, u"report a success"_s}
        << QStringList{placedA, u"placed a ok"_s, u"request b"_s, u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"C,-"_s << qsizetype(1);
    QTest::newRow("success after a late pause places and stands still")
        << u"a,b"_s << QStringList{u"start"_s, u"answer ok"_s, u"start"_s, u"report a success"_s}
        << QStringList{placedA, u"placed a ok"_s, u"button 0"_s, u"handled a success"_s} << State::Idle << u"C,-"_s << qsizetype(1);
    QTest::newRow("success after pause and start again goes on")
        << u"a,b"_s << QStringList{u"start"_s, u"answer ok"_s, u"start"_s, u"start"_s, u"report a success"_s}
        << QStringList{placedA, u"placed a ok"_s, u"request b"_s, u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"C,-"_s << qsizetype(1);
    QTest::newRow("the last file placed leaves nothing current")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"report a success"_s}
        << QStringList{placedA, u"placed a ok"_s, u"button 0"_s, u"handled a success"_s} << State::Idle << u"C"_s << qsizetype(-1);
    QTest::newRow("a failed placing marks failed and, first in line, is fetched again")
        << u"a,b"_s << QStringList{u"placing fails"_s, u"start"_s, u"answer ok"_s, u"report a success"_s}
        << QStringList{placedA, u"placed a failed"_s, u"request a"_s, u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"F,-"_s << qsizetype(0);
    QTest::newRow("error report alerts and marks failed")
        << u"a,b"_s << QStringList{u"start"_s, u"answer ok"_s, u"report a error"_s}
        << QStringList{u"alert error|Download failed!!!"_s, u"row 0"_s, u"button 0"_s, u"handled a error"_s} << State::Idle << u"F,-"_s << qsizetype(0);
    QTest::newRow("a failed entry before a waiting one is retried after it")
        << u"a:F,b"_s << QStringList{u"report b success"_s}
        << QStringList{u"move /staged/b -> /target/b"_s, u"placed b ok"_s, u"request a"_s, u"button 1"_s, u"button 1"_s, u"handled b success"_s}
        << State::Requesting << u"F,C"_s << qsizetype(0);
    QTest::newRow("the empty status only resets the button")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"report a"_s} << QStringList{u"button 0"_s, u"handled a "_s} << State::Idle << u"I"_s << qsizetype(0);
    QTest::newRow("a report of another task leaves the running one")
        << u"a,b"_s << QStringList{u"start"_s, u"answer ok"_s, u"report b pause"_s}
        << QStringList{u"row 1"_s, u"handled b pause"_s} << State::Transferring << u"I,P"_s << qsizetype(0);
    QTest::newRow("a report of an unknown entry changes nothing")
        << u"a"_s << QStringList{u"report gone error"_s}
        << QStringList{u"alert error|Download failed!!!"_s, u"button 0"_s, u"handled gone error"_s} << State::Idle << u"-"_s << qsizetype(0);
    QTest::newRow("automatic start")
        << u"a:C,b"_s << QStringList{u"auto"_s} << QStringList{u"request b"_s, u"button 1"_s} << State::Requesting << u"C,-"_s << qsizetype(1);
    QTest::newRow("automatic start while stopping waits for the report")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"start"_s, u"auto"_s} << QStringList{u"button 1"_s} << State::StoppingThenStart << u"I"_s << qsizetype(0);
    QTest::newRow("automatic start while running does nothing")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"auto"_s} << QStringList{} << State::Transferring << u"I"_s << qsizetype(0);
    QTest::newRow("quit while transferring pauses and waits for the report")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"quit"_s}
        << QStringList{u"quit"_s, u"pause a"_s, u"row 0"_s, u"button 0"_s, u"handled a pause"_s, u"wait 2000..12000 done"_s, u"terminate"_s}
        << State::Quitting << u"P"_s << qsizetype(0);
    QTest::newRow("quit while stopping waits without a second pause")
        << u"a"_s << QStringList{u"start"_s, u"answer ok"_s, u"start"_s, u"quit"_s}
        << QStringList{u"quit"_s, u"row 0"_s, u"button 0"_s, u"handled a pause"_s, u"wait 2000..12000 done"_s, u"terminate"_s}
        << State::Quitting << u"P"_s << qsizetype(0);
    QTest::newRow("quit while asking waits two seconds")
        << u"a"_s << QStringList{u"start"_s, u"quit"_s} << QStringList{u"quit"_s, u"wait 2000..2000 done"_s, u"terminate"_s}
        << State::Quitting << u"-"_s << qsizetype(0);
    QTest::newRow("quit when idle ends at once")
        << u"a"_s << QStringList{u"quit"_s} << QStringList{u"quit"_s, u"terminate"_s} << State::Quitting << u"-"_s << qsizetype(0);
    QTest::newRow("nothing starts once quitting")
        << u"a"_s << QStringList{u"quit"_s, u"start"_s} << QStringList{} << State::Quitting << u"-"_s << qsizetype(0);
    QTest::newRow("an answer after quitting starts nothing")
        << u"a"_s << QStringList{u"start"_s, u"quit"_s, u"answer ok"_s} << QStringList{} << State::Quitting << u"-"_s << qsizetype(0);
}

void tst_QueueDriver::transitions()
{
    QFETCH(QString, queue);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, effects);
    QFETCH(State, state);
    QFETCH(QString, codes);
    QFETCH(qsizetype, current);

    Rig rig(queue);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (i == steps.size() - 1)
            rig.log.lines.clear();
        QVERIFY2(rig.step(steps[i]), qPrintable(QStringLiteral("step not possible: ") + steps[i]));
    }
    QCOMPARE(rig.log.lines, effects);
    QCOMPARE(rig.driver->state(), state);
    QCOMPARE(::codes(rig.queue), codes);
    QCOMPARE(rig.driver->currentIndex(), current);
    QCOMPARE(rig.driver->isDownloading(),
             state == State::Requesting || state == State::Transferring || state == State::StoppingThenStart);
}

void tst_QueueDriver::intakeStartsOnceForABatch()
{
    Rig rig{QString()};
    rig.log.lines.clear();
    rig.driver->intakeStarted();
    for (const List::FileRef &entry : queueFrom(QStringLiteral("a,b,c"))) {
        rig.queue.append(entry);
        rig.driver->entryAppended(rig.queue.size() - 1);
    }
    QVERIFY(rig.log.lines.isEmpty()); // nothing shows or starts inside the batch
    rig.driver->intakeEnded();
    QCOMPARE(rig.log.lines, (QStringList{u"rows from 0"_s, u"request a"_s, u"button 1"_s}));
    QCOMPARE(rig.driver->currentIndex(), qsizetype(0));

    // A single append outside a batch shows its row; the queue has a current entry: no start.
    rig.log.lines.clear();
    rig.queue.append(queueFrom(QStringLiteral("d")).first());
    rig.driver->entryAppended(3);
    QCOMPARE(rig.log.lines, (QStringList{u"rows from 3"_s}));
}

void tst_QueueDriver::intakeWhileRunningStartsNothing()
{
    Rig rig(QStringLiteral("a:C"));
    QCOMPARE(rig.driver->currentIndex(), qsizetype(-1));
    rig.queue.append(queueFrom(QStringLiteral("b")).first());
    rig.driver->entryAppended(1);
    QCOMPARE(rig.driver->state(), State::Requesting); // no current entry before: it starts
    QVERIFY(rig.step(QStringLiteral("answer ok")));
    rig.log.lines.clear();
    rig.driver->intakeStarted();
    rig.queue.append(queueFrom(QStringLiteral("c")).first());
    rig.driver->entryAppended(2);
    rig.driver->intakeEnded();
    QCOMPARE(rig.log.lines, (QStringList{u"rows from 2"_s}));
    QCOMPARE(rig.driver->state(), State::Transferring);
}

void tst_QueueDriver::observersHearTheQueue()
{
    Rig rig(QStringLiteral("a,b"));
    QSignalSpy active(rig.driver.get(), &QueueDriver::transferActiveChanged);
    QSignalSpy finished(rig.driver.get(), &QueueDriver::queueFinished);
    QSignalSpy failed(rig.driver.get(), &QueueDriver::queueStoppedOnFailure);
    for (const char *step : {"start", "answer ok", "report a success", "answer ok", "report b success"})
        QVERIFY(rig.step(QLatin1String(step)));
    // Active once for the whole queue: placing one file and asking for the next is no flip.
    QCOMPARE(active.count(), 2);
    QCOMPARE(active.at(0).at(0).toBool(), true);
    QCOMPARE(active.at(1).at(0).toBool(), false);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 2);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("/target"));
    QCOMPARE(failed.count(), 0);

    Rig other(QStringLiteral("a"));
    QSignalSpy otherFailed(other.driver.get(), &QueueDriver::queueStoppedOnFailure);
    for (const char *step : {"start", "answer none"})
        QVERIFY(other.step(QLatin1String(step)));
    QCOMPARE(otherFailed.count(), 1);
    QCOMPARE(otherFailed.at(0).at(0).toString(), QStringLiteral("네트워크 연결을 확인하고 다시 시도하세요."));
}

void tst_QueueDriver::failureReasonIsKeptPerEntry()
{
    Rig rig(QStringLiteral("a,b"));
    TransferFailure failure;
    failure.kind = TransferFailure::Kind::HttpStatus;
    failure.httpStatus = 503;
    failure.resumeDataKept = true;
    QVERIFY(rig.step(QStringLiteral("start")));
    QVERIFY(rig.step(QStringLiteral("answer ok")));
    rig.driver->transferEnded(QStringLiteral("a"), std::nullopt, QStringLiteral("pause"), failure);
    const std::optional<TransferFailure> kept = rig.driver->lastFailure(QStringLiteral("a"));
    QVERIFY(kept);
    QCOMPARE(kept->httpStatus, 503);
    QVERIFY(!rig.driver->lastFailure(QStringLiteral("b")));
    // A finished file forgets it.
    QVERIFY(rig.step(QStringLiteral("start")));
    QVERIFY(rig.step(QStringLiteral("answer ok")));
    QVERIFY(rig.step(QStringLiteral("report a success")));
    QVERIFY(!rig.driver->lastFailure(QStringLiteral("a")));
}

QTEST_GUILESS_MAIN(tst_QueueDriver)
#include "tst_queuedriver.moc"
