// The queue driver's transitions against recording fakes: no window, no network, no waits.
#include "QueueDriverFakes.h"

#include "queue/QueueDriver.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using State = QueueDriver::State;
// Registers the enum with Qt's meta-type system, because the data table stores State as a column
// and QFETCH reads it back by type. The macro has to stand at global scope, ahead of the code that
// uses the type in a column.
Q_DECLARE_METATYPE(QueueDriver::State)

namespace {

// A queue written as "a,b:C,c:P,d#5000": identifiers with an optional code and size (10 bytes
// unless given).
QList<List::FileRef> queueFrom(const QString &text)
{
    // Cuts at the commas first, then takes the size off at '#', then the code off at ':'. So
    // "b:C#20" is b with code C and 20 bytes, while "b#20:C" would lose both, since "20:C" is no
    // number. Empty parts are skipped, so an empty text gives an empty queue rather than one
    // nameless entry.
    QList<List::FileRef> queue;
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts)) {
        auto entry = std::make_shared<List::file>();
        const QStringList sized = item.split(u'#');
        const QStringList parts = sized.value(0).split(u':');
        // value() returns an empty string for a part that is not there, so a bare "a" gets an
        // empty code without a length check.
        entry->file_name = parts.value(0);
        entry->vf_title = entry->file_name;
        entry->stats = parts.value(1);
        entry->size = sized.size() > 1 ? sized.value(1).toDouble() : 10;
        queue.append(entry);
    }
    return queue;
}

// "drop", "http 503", "http 429 after 5", "disk full", ... with "kept" when resume data stayed
// and "room" when the space for the rest could not be reserved.
std::optional<TransferFailure> failureFrom(QStringList words)
{
    using Kind = TransferFailure::Kind;
    TransferFailure failure;
    // The two flags come out first, wherever they stand, because the words left are read by
    // position. "disk full room kept" becomes "disk full", with both flags set. The list is passed
    // by value, so the caller's words stay as they were.
    failure.resumeDataKept = words.removeAll(u"kept"_s) > 0;
    failure.noRoom = words.removeAll(u"room"_s) > 0;
    const QString kind = words.value(0);
    if (kind == u"drop") {
        failure.kind = Kind::ConnectionDropped;
    } else if (kind == u"timeout") {
        failure.kind = Kind::IdleTimeout;
    } else if (kind == u"refused") {
        failure.kind = Kind::ConnectionRefused;
    } else if (kind == u"reset") {
        failure.kind = Kind::ConnectionReset;
    } else if (kind == u"dns") {
        failure.kind = Kind::HostNotFound;
    } else if (kind == u"short") {
        failure.kind = Kind::ShortBody;
    } else if (kind == u"tls") {
        failure.kind = Kind::TlsFailure;
    } else if (kind == u"redirect") {
        failure.kind = Kind::RedirectRefused;
    } else if (kind == u"size") {
        failure.kind = Kind::SizeMismatch;
    } else if (kind == u"slow") {
        failure.kind = Kind::TooSlow;
    } else if (kind == u"low") {
        failure.kind = Kind::DiskLow;
    } else if (kind == u"folder") {
        failure.kind = Kind::FolderLost;
        failure.errorNumber = EACCES;
    } else if (kind == u"cancelled") {
        failure.kind = Kind::Cancelled;
    } else if (kind == u"disk") {
        failure.kind = Kind::LocalWrite;
        // Only "disk full" means no space left; "disk" with any other word, or none, is a denied
        // write.
        failure.errorNumber = words.value(1) == u"full" ? ENOSPC : EACCES;
    } else if (kind == u"http") {
        failure.kind = Kind::HttpStatus;
        failure.httpStatus = words.value(1).toInt();
        // The step was split at its blanks, so a date after "after" arrives as six words. Joining
        // everything from the fourth word on restores the header value; a plain "5" passes through
        // the same way.
        if (words.value(2) == u"after")
            failure.retryAfter = words.mid(3).join(u' ');
    } else {
        // An unknown word gives no failure at all, which makes step() return false and the row
        // fail. A typing error in a script therefore cannot pass for some default failure.
        return std::nullopt;
    }
    return failure;
}

// Goes through ZubNetworkResult's own decoding instead of filling a result by hand, so a row sees
// what the decoder makes of the JSON. Text that does not parse turns into an empty object before
// it is decoded.
std::optional<ZubNetworkResult> answer(const char *json)
{
    return ZubNetworkResult::decode(QJsonDocument::fromJson(json).object());
}

// Writes an empty code as "-", so that two fresh entries read "-,-" and every entry keeps its
// place in the list. An empty queue gives an empty string.
QString codes(const QList<List::FileRef> &queue)
{
    QStringList out;
    for (const List::FileRef &entry : queue)
        out.append(entry->stats.isEmpty() ? u"-"_s : entry->stats);
    return out.join(u',');
}

// The transitions of one request at a time: no address asked for ahead.
const QueueDriver::Options &inTurn()
{
    // Built on the first call and kept for the whole run, so the reference returned stays valid
    // for each rig that takes it as its default.
    static const QueueDriver::Options options = [] {
        QueueDriver::Options o;
        // With no bytes of reach, a running transfer never triggers the request for the next
        // entry. Everything else keeps its default, so the two tables of rows differ in this one
        // option.
        o.addressAheadBytes = 0;
        return o;
    }();
    return options;
}

// The alert of a's file that could not be placed.
QString unplacedAlert()
{
    // Compared as one whole log line, so the wording, the reason and both paths are pinned. The
    // paths are those of entry a; another entry needs its own text.
    return u"alert error|받은 파일을 저장 위치로 옮기지 못했습니다. 이유: refused by the test. 저장할 위치: /target/a. "
           u"받은 파일은 /staged/a 에 있으며, 다운로드를 누르면 다시 옮깁니다."_s;
}

// One driver wired to fakes that write into one shared log, which is why a row can check the order
// of effects across the view, the transfers, the placer and the clock. The driver holds pointers
// to the members and the clock's callback holds this, so a rig has to stay where it was built.
struct Rig
{
    explicit Rig(const QString &queueText, const QueueDriver::Options &options = inTurn())
        : queue(queueFrom(queueText))
        , view(queue, log)
        , addresses(log)
        , transfers(log)
        , placer(log)
        , clock(log)
        , disk(log)
    {
        QueueDriver::Ports ports;
        ports.view = &view;
        ports.addresses = &addresses;
        ports.transfers = &transfers;
        ports.placer = &placer;
        ports.clock = &clock;
        ports.disk = &disk;
        driver = std::make_unique<QueueDriver>(queue, ports, options);
        // What the event loop would bring during the quit wait: the pause report of the
        // transfer that is stopping.
        clock.duringWait = [this] {
            // While only an address request is out there is no transfer to report, so the guard
            // leaves the wait without one. That is the difference between "quit while asking",
            // which logs just the wait, and "quit while transferring", where the pause report
            // comes before the wait is done.
            if (!driver->transferIdentifier().isEmpty())
                driver->transferEnded(driver->transferIdentifier(), std::nullopt, TransferOutcome::Pause, std::nullopt);
        };
        // Lets the driver take in the queue and find its current entry without starting anything;
        // the "auto" step is the same call with true. What this logs is not part of a row, since
        // the log is cleared before the step under test.
        driver->refresh(false);
    }

    // One step of a row's script; false for a step the rig does not know.
    bool step(const QString &step)
    {
        // Each branch turns one line of a script into one call on the driver or one change to a
        // fake. The words with an argument are matched with their trailing blank, so the argument
        // starts at a fixed position.
        if (step == u"start") {
            // The same press starts and pauses, depending on the driver's state. In a script a
            // second "start" during a request or transfer is therefore the user's pause, and a
            // third one takes the pause back.
            driver->startPressed();
        } else if (step == u"auto") {
            driver->refresh(true);
        } else if (step == u"quit") {
            driver->stopAndQuit();
        } else if (step.startsWith(u"retry ")) {
            // "retry 1": the row's 다시 시도
            driver->retryEntry(step.mid(6).toLongLong());
        } else if (step.startsWith(u"adopt ")) {
            // "adopt a": a's staged file was found at intake, left by an earlier run
            const QString identifier = step.mid(6);
            // Uses the same "/staged/" path as a success report does, so the placer logs the same
            // move for a file found at intake as for one just received.
            driver->adoptUnplacedFile(identifier, u"/staged/"_s + identifier);
        } else if (step == u"placing fails") {
            // Stays in force until "placing works", so every later placing in the script fails as
            // well.
            placer.succeeds = false;
        } else if (step == u"placing works") {
            placer.succeeds = true;
        } else if (step == u"network down" || step == u"network up") {
            // Both words share a branch; the comparison itself gives the new state, true for
            // "network up".
            driver->networkReachabilityChanged(step == u"network up");
        } else if (step == u"wait") {
            // After a two-second retry this one step logs "retry row 0 in 1 s" and then the
            // request, so the visible countdown and the retry itself both run in it.
            clock.runTimers();
        } else if (step.startsWith(u"later ")) {
            // The argument is in milliseconds: "later 60001" moves the clock just past one minute.
            clock.advance(step.mid(6).toLongLong());
        } else if (step.startsWith(u"delete ")) {
            // "delete b": the user deletes the entry
            const QString identifier = step.mid(7);
            // The row is looked up before anything changes. An identifier that is not in the queue
            // makes the step impossible instead of removing at index -1.
            const qsizetype row = view.rowForIdentifier(identifier);
            if (row < 0)
                return false;
            // The entry leaves the queue first and the driver hears of it afterwards, by
            // identifier, because the row no longer exists by then.
            queue.removeAt(row);
            driver->entryRemoved(identifier);
        } else if (step.startsWith(u"free ")) {
            // Free space in bytes, on the same scale as the entry sizes, whose default is 10.
            disk.free = step.mid(5).toLongLong();
        } else if (step.startsWith(u"saved ")) {
            // "saved a 6"
            const QStringList parts = step.split(u' ');
            view.saved.insert(parts.value(1), parts.value(2).toLongLong());
        } else if (step.startsWith(u"held ")) {
            // "held a 6": a's partial holds 6 bytes of the disk (written or reserved)
            const QStringList parts = step.split(u' ');
            disk.held.insert(parts.value(1), parts.value(2).toLongLong());
        } else if (step.startsWith(u"progress ")) {
            const QStringList parts = step.split(u' ');
            // The number is the running total for the file, not the bytes since the last report:
            // the large-file row reports 1000000 and then 30000000.
            driver->transferProgressed(parts.value(1), parts.value(2).toLongLong());
        } else if (step.startsWith(u"fail ")) {
            // "fail a drop kept": the manager's report of a failed attempt, with its reason
            const QStringList parts = step.split(u' ');
            // mid(2) drops "fail" and the identifier, leaving the words that failureFrom() reads.
            const std::optional<TransferFailure> failure = failureFrom(parts.mid(2));
            if (!failure)
                return false;
            // The outcome follows the resume data: kept gives Pause, otherwise None. This is why
            // rows with "kept" expect "handled a pause" and those without expect "handled a " with
            // nothing after it. For a retried failure it also decides whether the code becomes P
            // or stays I.
            driver->transferEnded(parts.value(1), std::nullopt,
                                  failure->resumeDataKept ? TransferOutcome::Pause : TransferOutcome::None, failure);
        } else if (step.startsWith(u"answer ")) {
            const QString kind = step.mid(7);
            // Left empty for "none", which stands for a request that brought no answer. This
            // differs from a refusal, which is an answer with a code and a message.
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
            // Answers go out in the order the requests were made. With an address asked ahead, the
            // first "answer ok" belongs to the transfer's own entry and the second to the next
            // one; after a retry has asked anew, the older request ahead is answered first. The
            // result decides whether the step counts as possible.
            return addresses.answerOldest(result);
        } else if (step.startsWith(u"report ")) {
            // "report a pause", "report a success", "report a" (the empty status)
            const QStringList parts = step.split(u' ');
            const QString identifier = parts.value(1);
            const QString status = parts.value(2);
            // Only a success carries a location. For "report a" the third word is missing, so the
            // status is empty and transferOutcomeOf() gets an empty string.
            const std::optional<QString> location = status == u"success"
                ? std::optional<QString>(u"/staged/"_s + identifier)
                : std::nullopt;
            // No failure is passed along here, unlike in the "fail" steps. A bare "report a error"
            // thus shows the path without a reason, where the alert comes before the row update
            // instead of after it.
            driver->transferEnded(identifier, location, transferOutcomeOf(status), std::nullopt);
        } else {
            // A misspelled step fails the row with its text, rather than being skipped and leaving
            // the row to test something else.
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
    FakeDisk disk;
    // Declared last, so it is destroyed first, while the fakes it points to still exist. The queue
    // and the log come first because the fakes are built on them.
    std::unique_ptr<QueueDriver> driver;
};

// The columns of every scripted row.
void addScriptColumns()
{
    // playRow() fetches these columns by name and type, so a change here has to be made there too.
    // Row values are streamed in this order; a column added by a test comes after them.
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QStringList>("steps");   // all but the last set the stage
    QTest::addColumn<QStringList>("effects"); // what the last step did, in order
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("codes");
}

// Plays the current row's steps on a rig of its queue and checks what the last one did, then
// `more` on the rig.
void playRow(const QueueDriver::Options &options, const std::function<void(Rig &)> &more = {})
{
    // Each QFETCH declares a local variable of that name. Rows share nothing, since a new rig is
    // built for each one.
    QFETCH(QString, queue);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, effects);
    QFETCH(State, state);
    QFETCH(QString, codes);

    Rig rig(queue, options);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // Cleared just before the last step, so the expected effects are that step's alone. For a
        // row with a single step this also drops what building the rig logged.
        if (i == steps.size() - 1)
            rig.log.lines.clear();
        // On failure the macro returns from playRow() only. The tests call it as their last
        // statement, so nothing runs on with a half-played rig.
        QVERIFY2(rig.step(steps[i]), qPrintable(u"step not possible: "_s + steps[i]));
    }
    QCOMPARE(rig.log.lines, effects);
    QCOMPARE(rig.driver->state(), state);
    // The leading :: is needed because the fetched variable codes hides the function of the same
    // name.
    QCOMPARE(::codes(rig.queue), codes);
    if (more)
        more(rig);
}

} // namespace

// The slots ending in _data fill the table for their namesake, which then runs once per row. Every
// test builds its own rigs, so there is no shared set-up and the order of the slots does not
// matter.
class tst_QueueDriver : public QObject
{
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
    void addressAhead_data();
    void addressAhead();
    void intakeStartsOnceForABatch();
    void intakeWhileRunningStartsNothing();
    void observersHearTheQueue();
    void completionCountsAcrossPauses();
    void failuresNameTheFileAndWhy();
    void failureReasonIsKeptPerEntry();
    void retryWaitsAreSpread_data();
    void retryWaitsAreSpread();
    void deletedEntryTakesItsStagedFile();
    void filesFoundAfterARestartAreHeardOnce();
};

void tst_QueueDriver::transitions_data()
{
    addScriptColumns();
    // Streamed last in each row: the index of the driver's current entry after the last step, or
    // -1 when nothing is left to fetch or place.
    QTest::addColumn<qsizetype>("current");

    const QString network = u"alert error|네트워크 연결을 확인하고 다시 시도하세요."_s;
    const QString failed = u"alert error|Download failed!!!"_s;
    const QString started = u"start a https://files.test/x"_s;
    const QString placedA = u"move /staged/a -> /target/a"_s;
    const QString idle = u"speed idle"_s;
    // The shortest script that brings the first entry still waiting to Transferring; most rows
    // build on it.
    const QStringList running{u"start"_s, u"answer ok"_s};
    // Takes the first list by value, so extending running or another shared script leaves that
    // script unchanged for the rows that follow.
    const auto then = [](QStringList steps, const QStringList &more) { return steps << more; };

    // Start, pause and the address exchange.
    QTest::newRow("start asks for the address")
        << u"a,b"_s << QStringList{u"start"_s} << QStringList{u"request a"_s, u"button 1"_s} << State::Requesting
        << u"-,-"_s << qsizetype(0);
    QTest::newRow("start skips complete entries")
        << u"a:C,b"_s << QStringList{u"start"_s} << QStringList{u"request b"_s, u"button 1"_s} << State::Requesting
        << u"C,-"_s << qsizetype(1);
    QTest::newRow("start on an empty queue does nothing")
        << QString() << QStringList{u"start"_s} << QStringList{} << State::Idle << QString() << qsizetype(-1);
    QTest::newRow("start with every entry complete does nothing")
        << u"a:C"_s << QStringList{u"start"_s} << QStringList{} << State::Idle << u"C"_s << qsizetype(-1);
    // The request cannot be taken back once sent, so the driver stays in RequestCancelled until
    // the answer comes and only the button changes at once.
    QTest::newRow("pause before the answer")
        << u"a"_s << QStringList{u"start"_s, u"start"_s} << QStringList{u"button 0"_s} << State::RequestCancelled
        << u"-"_s << qsizetype(0);
    // The request still out is taken up again. A second "request a" here would mean two answers
    // for one entry.
    QTest::newRow("start again while the answer is out sends nothing new")
        << u"a"_s << QStringList{u"start"_s, u"start"_s, u"start"_s} << QStringList{u"button 1"_s} << State::Requesting
        << u"-"_s << qsizetype(0);
    // The answer only ends the cancelled request. Nothing is logged, because the button was
    // already reset when the user paused.
    QTest::newRow("a cancelled request's answer starts nothing")
        << u"a"_s << QStringList{u"start"_s, u"start"_s, u"answer ok"_s} << QStringList{} << State::Idle << u"-"_s
        << qsizetype(0);
    QTest::newRow("the address starts the transfer")
        << u"a"_s << running << QStringList{started, u"row 0"_s} << State::Transferring << u"I"_s << qsizetype(0);
    // A refusal is an answer, so it is neither retried nor marked: the server's message is shown
    // and the code stays empty.
    QTest::newRow("refused: no retry") << u"a"_s << QStringList{u"start"_s, u"answer refused"_s}
                                       << QStringList{u"alert |없음"_s, u"button 0"_s} << State::Idle << u"-"_s
                                       << qsizetype(0);
    QTest::newRow("empty list without msg ends silently")
        << u"a"_s << QStringList{u"start"_s, u"answer empty"_s} << QStringList{u"button 0"_s} << State::Idle << u"-"_s
        << qsizetype(0);
    // The answer decodes well, but its address has a file scheme. The driver says so and starts no
    // transfer, leaving the code as it was.
    QTest::newRow("an address that is not on the web")
        << u"a"_s << QStringList{u"start"_s, u"answer bad address"_s}
        << QStringList{u"alert error|다운로드 주소가 올바르지 않습니다."_s, u"button 0"_s} << State::Idle << u"-"_s
        << qsizetype(0);
    QTest::newRow("pause asks the manager once")
        << u"a"_s << then(running, {u"start"_s}) << QStringList{u"pause a"_s, u"button 0"_s} << State::Stopping
        << u"I"_s << qsizetype(0);
    QTest::newRow("start while stopping waits for the report")
        << u"a"_s << then(running, {u"start"_s, u"start"_s}) << QStringList{u"button 1"_s} << State::StoppingThenStart
        << u"I"_s << qsizetype(0);
    QTest::newRow("pause again while stopping asks nothing more")
        << u"a"_s << then(running, {u"start"_s, u"start"_s, u"start"_s}) << QStringList{u"button 0"_s}
        << State::Stopping << u"I"_s << qsizetype(0);

    // The manager's reports.
    QTest::newRow("pause report") << u"a"_s << then(running, {u"start"_s, u"report a pause"_s})
                                  << QStringList{idle, u"row 0"_s, u"button 0"_s, u"handled a pause"_s} << State::Idle
                                  << u"P"_s << qsizetype(0);
    // A cancelled transfer can arrive with a reason. It has to end as the plain pause report does,
    // with no alert and no retry.
    QTest::newRow("the user's pause, reason given, is no failure")
        << u"a"_s << then(running, {u"start"_s, u"fail a cancelled kept"_s})
        << QStringList{idle, u"row 0"_s, u"button 0"_s, u"handled a pause"_s} << State::Idle << u"P"_s << qsizetype(0);
    // The remembered start is carried out after the report is fully handled, and it asks for a new
    // address instead of using the earlier one again.
    QTest::newRow("pause report after start again asks again")
        << u"a"_s << then(running, {u"start"_s, u"start"_s, u"report a pause"_s})
        << QStringList{idle, u"row 0"_s, u"button 0"_s, u"handled a pause"_s, u"request a"_s, u"button 1"_s}
        << State::Requesting << u"P"_s << qsizetype(0);
    QTest::newRow("success places and goes on")
        << u"a,b"_s << then(running, {u"report a success"_s})
        << QStringList{idle,          placedA,       u"placed a ok"_s,      u"request b"_s,
                       u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"C,-"_s << qsizetype(1);
    // The file was complete before the pause took hold, so it is placed, not thrown away. The
    // pause then counts for the queue: b becomes current but is not requested.
    QTest::newRow("success after a late pause places and stands still")
        << u"a,b"_s << then(running, {u"start"_s, u"report a success"_s})
        << QStringList{idle, placedA, u"placed a ok"_s, u"button 0"_s, u"handled a success"_s} << State::Idle
        << u"C,-"_s << qsizetype(1);
    QTest::newRow("success after pause and start again goes on")
        << u"a,b"_s << then(running, {u"start"_s, u"start"_s, u"report a success"_s})
        << QStringList{idle,          placedA,       u"placed a ok"_s,      u"request b"_s,
                       u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"C,-"_s << qsizetype(1);
    QTest::newRow("the last file placed leaves nothing current")
        << u"a"_s << then(running, {u"report a success"_s})
        << QStringList{idle, placedA, u"placed a ok"_s, u"button 0"_s, u"handled a success"_s} << State::Idle << u"C"_s
        << qsizetype(-1);
    QTest::newRow("error report alerts, marks failed and goes on")
        << u"a,b"_s << then(running, {u"report a error"_s})
        << QStringList{idle, failed, u"row 0"_s, u"button 0"_s, u"handled a error"_s, u"request b"_s, u"button 1"_s}
        << State::Requesting << u"F,-"_s << qsizetype(1);
    // Once b is placed only the failed a is left. It becomes current, so that a press has
    // something to try, but nothing starts by itself.
    QTest::newRow("a failed entry is passed over: after the next is placed nothing starts")
        << u"a:F,b"_s << QStringList{u"report b success"_s}
        << QStringList{idle, u"move /staged/b -> /target/b"_s, u"placed b ok"_s, u"button 0"_s, u"handled b success"_s}
        << State::Idle << u"F,C"_s << qsizetype(0);
    QTest::newRow("a failed entry is passed over by an automatic start")
        << u"a:F,b"_s << QStringList{u"auto"_s} << QStringList{u"request b"_s, u"button 1"_s} << State::Requesting
        << u"F,-"_s << qsizetype(1);
    // The fallback of a start: failed entries are taken only when no other entry is waiting. The
    // code stays F until the transfer begins.
    QTest::newRow("a failed entry: start with nothing else waiting tries it")
        << u"a:F,b:C"_s << QStringList{u"start"_s} << QStringList{u"request a"_s, u"button 1"_s} << State::Requesting
        << u"F,C"_s << qsizetype(0);
    QTest::newRow("the empty status only resets the button")
        << u"a"_s << then(running, {u"report a"_s}) << QStringList{idle, u"button 0"_s, u"handled a "_s} << State::Idle
        << u"I"_s << qsizetype(0);
    // Only row 1 changes. The speed line is not reset and the button is not touched, because both
    // belong to a's transfer, which goes on.
    QTest::newRow("a report of another task leaves the running one")
        << u"a,b"_s << then(running, {u"report b pause"_s}) << QStringList{u"row 1"_s, u"handled b pause"_s}
        << State::Transferring << u"I,P"_s << qsizetype(0);
    QTest::newRow("a report of an unknown entry changes nothing")
        << u"a"_s << QStringList{u"report gone error"_s}
        << QStringList{idle, failed, u"button 0"_s, u"handled gone error"_s} << State::Idle << u"-"_s << qsizetype(0);

    // Outcomes by the failure's reason.
    QTest::newRow("http 404: no retry, failed, the queue goes on")
        << u"a,b"_s << then(running, {u"fail a http 404 kept"_s})
        << QStringList{idle, u"row 0"_s, failed, u"button 0"_s, u"handled a pause"_s, u"request b"_s, u"button 1"_s}
        << State::Requesting << u"F,-"_s << qsizetype(1);
    QTest::newRow("http 503: retried") << u"a,b"_s << then(running, {u"fail a http 503 kept"_s})
                                       << QStringList{idle, u"row 0"_s, u"retry row 0 in 2 s"_s, u"button 1"_s,
                                                      u"handled a pause"_s}
                                       << State::RetryPending << u"P,-"_s << qsizetype(0);
    QTest::newRow("http 408: retried") << u"a"_s << then(running, {u"fail a http 408"_s})
                                       << QStringList{idle, u"retry row 0 in 2 s"_s, u"button 1"_s, u"handled a "_s}
                                       << State::RetryPending << u"I"_s << qsizetype(0);
    // The server's 5 seconds replace the usual first wait of 2.
    QTest::newRow("http 429 waits as the server asks")
        << u"a"_s << then(running, {u"fail a http 429 after 5"_s})
        << QStringList{idle, u"retry row 0 in 5 s"_s, u"button 1"_s, u"handled a "_s} << State::RetryPending << u"I"_s
        << qsizetype(0);
    // The wait is the header's time less the clock's. A header that ends in 09:00:42 gives 42
    // seconds, so this row relies on the fake clock standing at 09:00:00 that same day.
    QTest::newRow("a server's date is honoured")
        << u"a"_s << then(running, {u"fail a http 503 after Mon, 05 Jan 2026 09:00:42 GMT"_s})
        << QStringList{idle, u"retry row 0 in 42 s"_s, u"button 1"_s, u"handled a "_s} << State::RetryPending << u"I"_s
        << qsizetype(0);
    // An hour is asked for and 120 seconds are waited, so a server cannot hold up the queue for
    // longer than that at a time.
    QTest::newRow("a server's wait is honoured up to two minutes")
        << u"a"_s << then(running, {u"fail a http 503 after 3600"_s})
        << QStringList{idle, u"retry row 0 in 120 s"_s, u"button 1"_s, u"handled a "_s} << State::RetryPending << u"I"_s
        << qsizetype(0);
    // All seven take the same path: the resume data makes the code P, and the first retry is due
    // after 2 seconds.
    for (const char *kind : {"drop", "timeout", "refused", "reset", "dns", "short", "slow"}) {
        QTest::addRow("%s: retried", kind)
            << u"a"_s << then(running, {u"fail a "_s + QLatin1String(kind) + u" kept"_s})
            << QStringList{idle, u"row 0"_s, u"retry row 0 in 2 s"_s, u"button 1"_s, u"handled a pause"_s}
            << State::RetryPending << u"P"_s << qsizetype(0);
    }
    // The code is P and not F, since the bytes already received can be used once there is space
    // again.
    QTest::newRow("disk full: no retry, paused")
        << u"a"_s << then(running, {u"fail a disk full kept"_s})
        << QStringList{idle, u"row 0"_s,
                       u"alert error|디스크 공간이 부족하여 파일을 저장하지 못했습니다. 공간을 확보한 뒤 다시 시도하세요."_s,
                       u"button 0"_s, u"handled a pause"_s}
        << State::Idle << u"P"_s << qsizetype(0);
    const QString diskLow =
        u"alert error|다운로드 폴더의 디스크 공간이 얼마 남지 않아 파일 받기를 멈췄습니다. 파일: a, "
        u"폴더: /target/. 공간을 확보한 뒤 다시 시작하세요."_s;
    const QStringList stoppedLow = then(running, {u"fail a low kept"_s});
    QTest::newRow("disk low: no retry, paused, told which file and folder")
        << u"a,b"_s << stoppedLow << QStringList{idle, u"row 0"_s, diskLow, u"button 0"_s, u"handled a pause"_s}
        << State::Idle << u"P,-"_s << qsizetype(0);
    // The automatic start leaves a alone, although its code P would otherwise make it the first
    // candidate, and takes b.
    QTest::newRow("an entry stopped for its disk is passed over")
        << u"a,b"_s << then(stoppedLow, {u"auto"_s}) << QStringList{u"request b"_s, u"button 1"_s} << State::Requesting
        << u"P,-"_s << qsizetype(1);
    QTest::newRow("an entry stopped for its disk waits for the user's start")
        << u"a"_s << then(stoppedLow, {u"auto"_s}) << QStringList{} << State::Idle << u"P"_s << qsizetype(0);
    // The user's press lifts the hold that made the automatic start do nothing one step earlier.
    QTest::newRow("the user's start fetches it again")
        << u"a"_s << then(stoppedLow, {u"auto"_s, u"start"_s}) << QStringList{u"request a"_s, u"button 1"_s}
        << State::Requesting << u"P"_s << qsizetype(0);
    // b is still waiting, yet the queue stands still, unlike after a 404. A missing target folder
    // concerns the files that follow as much as this one.
    QTest::newRow("a lost folder not made again: failed, told the folder")
        << u"a,b"_s << then(running, {u"fail a folder"_s})
        << QStringList{idle, u"row 0"_s,
                       u"alert error|전송 중에 다운로드 폴더가 사라져 파일을 받지 못했습니다. 파일: a, 폴더: /target/"_s,
                       u"button 0"_s, u"handled a "_s}
        << State::Idle << u"F,-"_s << qsizetype(0);
    QTest::newRow("tls: no retry, failed") << u"a"_s << then(running, {u"fail a tls"_s})
                                           << QStringList{idle, u"row 0"_s, failed, u"button 0"_s, u"handled a "_s}
                                           << State::Idle << u"F"_s << qsizetype(0);
    // Resume data was kept, so the outcome says Pause, but the reason decides: the entry is marked
    // F and not P.
    QTest::newRow("refused redirect: no retry, failed")
        << u"a"_s << then(running, {u"fail a redirect kept"_s})
        << QStringList{idle, u"row 0"_s, failed, u"button 0"_s, u"handled a pause"_s} << State::Idle << u"F"_s
        << qsizetype(0);
    QTest::newRow("sizes that disagree: no retry, failed")
        << u"a"_s << then(running, {u"fail a size kept"_s})
        << QStringList{idle, u"row 0"_s, failed, u"button 0"_s, u"handled a pause"_s} << State::Idle << u"F"_s
        << qsizetype(0);
    // No transfer has ended here, so there is no "handled" line and no speed reset. The code stays
    // P from before the start.
    QTest::newRow("the address request failing is retried")
        << u"a:P"_s << QStringList{u"start"_s, u"answer none"_s} << QStringList{u"retry row 0 in 2 s"_s, u"button 1"_s}
        << State::RetryPending << u"P"_s << qsizetype(0);

    // No network, as the desktop reports it: a failure of the network's kind waits for it,
    // spending no retry, and its return starts the entry again once; other failures go as always.
    const QStringList offline = then(running, {u"network down"_s, u"fail a drop kept"_s});
    // The button shows 0, where a pending retry shows 1: waiting for the network does not count as
    // downloading, and a press in this state starts at once instead of pausing.
    const QStringList waiting{idle, u"row 0"_s, u"network wait row 0"_s, u"button 0"_s, u"handled a pause"_s};
    for (const char *kind : {"drop", "timeout", "refused", "reset", "dns"}) {
        QTest::addRow("no network: %s waits for it", kind)
            << u"a,b"_s << then(running, {u"network down"_s, u"fail a %1 kept"_s.arg(QLatin1String(kind))}) << waiting
            << State::WaitingForNetwork << u"P,-"_s << qsizetype(0);
    }
    // Being offline does not keep the driver from asking. Only the failed request leads into the
    // wait, and the code stays empty because nothing was transferred.
    QTest::newRow("no network: an unanswered address request waits")
        << u"a"_s << QStringList{u"network down"_s, u"start"_s, u"answer none"_s}
        << QStringList{u"row 0"_s, u"network wait row 0"_s, u"button 0"_s} << State::WaitingForNetwork << u"-"_s
        << qsizetype(0);
    // A status from the server shows that it was reached, so this failure follows the ordinary
    // retry rules whatever the desktop reports.
    QTest::newRow("no network: a server's 503 is retried as always")
        << u"a,b"_s << then(running, {u"network down"_s, u"fail a http 503 kept"_s})
        << QStringList{idle, u"row 0"_s, u"retry row 0 in 2 s"_s, u"button 1"_s, u"handled a pause"_s}
        << State::RetryPending << u"P,-"_s << qsizetype(0);
    QTest::newRow("the network's return starts the waiting entry")
        << u"a,b"_s << then(offline, {u"network up"_s}) << QStringList{u"request a"_s, u"button 1"_s}
        << State::Requesting << u"P,-"_s << qsizetype(0);
    // The first return used up the wait and left a request out. The second finds nothing waiting,
    // so it must not send another one.
    QTest::newRow("a second return starts nothing more")
        << u"a,b"_s << then(offline, {u"network up"_s, u"network down"_s, u"network up"_s}) << QStringList{}
        << State::Requesting << u"P,-"_s << qsizetype(0);
    QTest::newRow("waiting for the network, nothing starts by itself")
        << u"a,b"_s << then(offline, {u"auto"_s}) << QStringList{} << State::WaitingForNetwork << u"P,-"_s
        << qsizetype(0);
    QTest::newRow("start while waiting for the network tries at once")
        << u"a,b"_s << then(offline, {u"start"_s}) << QStringList{u"request a"_s, u"button 1"_s} << State::Requesting
        << u"P,-"_s << qsizetype(0);
    // Neither a transfer nor a request is out, so there is no wait between "quit" and "terminate".
    QTest::newRow("quit while waiting for the network ends at once")
        << u"a,b"_s << then(offline, {u"quit"_s}) << QStringList{u"quit"_s, u"terminate"_s} << State::Quitting
        << u"P,-"_s << qsizetype(0);
    QTest::newRow("with the network up, a drop is retried as always")
        << u"a"_s << then(running, {u"network down"_s, u"network up"_s, u"fail a drop kept"_s})
        << QStringList{idle, u"row 0"_s, u"retry row 0 in 2 s"_s, u"button 1"_s, u"handled a pause"_s}
        << State::RetryPending << u"P"_s << qsizetype(0);

    // Retries.
    const QStringList dropped = then(running, {u"fail a drop kept"_s});
    // The address from before the drop is not used again: each retry goes through the whole
    // exchange, request first.
    QTest::newRow("a retry asks for a fresh address")
        << u"a"_s << then(dropped, {u"wait"_s}) << QStringList{u"retry row 0 in 1 s"_s, u"request a"_s, u"button 1"_s}
        << State::Requesting << u"P"_s << qsizetype(0);
    QTest::newRow("the second retry waits eight seconds")
        << u"a"_s << then(dropped, {u"wait"_s, u"answer ok"_s, u"fail a drop kept"_s})
        << QStringList{idle, u"row 0"_s, u"retry row 0 in 8 s"_s, u"button 1"_s, u"handled a pause"_s}
        << State::RetryPending << u"P"_s << qsizetype(0);
    // Counted through: the first attempt and three retries make four failures, and the fourth
    // raises the alert. It comes without resume data, so the entry ends as F, and b is requested
    // after the report is handled.
    QTest::newRow("after three retries the queue says why and goes on")
        << u"a,b"_s
        << then(dropped,
                {u"wait"_s, u"answer ok"_s, u"fail a drop kept"_s, u"wait"_s, u"answer ok"_s, u"fail a drop kept"_s,
                 u"wait"_s, u"answer ok"_s, u"fail a drop"_s})
        << QStringList{idle, u"row 0"_s, network, u"button 0"_s, u"handled a "_s, u"request b"_s, u"button 1"_s}
        << State::Requesting << u"F,-"_s << qsizetype(1);
    // The same four failures, but with the resume data kept to the end, so the entry ends as P
    // instead of F.
    const QStringList usedUp = then(dropped,
                                    {u"wait"_s, u"answer ok"_s, u"fail a drop kept"_s, u"wait"_s, u"answer ok"_s,
                                     u"fail a drop kept"_s, u"wait"_s, u"answer ok"_s, u"fail a drop kept"_s});
    // The code alone does not show that a is used up, since a pause by the user is P as well. The
    // driver has to remember it separately to go on to b rather than ask for a again.
    QTest::newRow("paused after its retries: passed over, the queue goes on")
        << u"a,b"_s << usedUp
        << QStringList{idle, u"row 0"_s, network, u"button 0"_s, u"handled a pause"_s, u"request b"_s, u"button 1"_s}
        << State::Requesting << u"P,-"_s << qsizetype(1);
    QTest::newRow("paused after its retries: passed over once the next is placed")
        << u"a,b"_s << then(usedUp, {u"answer ok"_s, u"report b success"_s})
        << QStringList{idle, u"move /staged/b -> /target/b"_s, u"placed b ok"_s, u"button 0"_s, u"handled b success"_s}
        << State::Idle << u"P,C"_s << qsizetype(0);
    // The press clears the count of spent retries. The next drop waits 2 seconds again instead of
    // ending the entry at once.
    QTest::newRow("start with nothing else waiting tries it again, afresh")
        << u"a,b"_s
        << then(usedUp, {u"answer ok"_s, u"report b success"_s, u"start"_s, u"answer ok"_s, u"fail a drop kept"_s})
        << QStringList{idle, u"row 0"_s, u"retry row 0 in 2 s"_s, u"button 1"_s, u"handled a pause"_s}
        << State::RetryPending << u"P,C"_s << qsizetype(0);
    // Both entries end as P, but for different reasons: a has used up its retries, while b was
    // paused by the user. The last automatic start therefore passes over a and takes b.
    QTest::newRow("the user's pause is never final")
        << u"a,b"_s << then(usedUp, {u"start"_s, u"auto"_s, u"answer ok"_s, u"start"_s, u"report b pause"_s, u"auto"_s})
        << QStringList{u"request b"_s, u"button 1"_s} << State::Requesting << u"P,P"_s << qsizetype(1);
    // One press readmits all failed entries. a is tried first and fails with 404, and c then
    // follows without a second press, although its code is still F.
    QTest::newRow("a start tries the passed-over entries in queue order")
        << u"a:F,b,c:F"_s << QStringList{u"auto"_s,  u"answer ok"_s, u"report b success"_s,
                                         u"start"_s, u"answer ok"_s, u"fail a http 404"_s}
        << QStringList{idle, u"row 0"_s, failed, u"button 0"_s, u"handled a "_s, u"request c"_s, u"button 1"_s}
        << State::Requesting << u"F,C,F"_s << qsizetype(2);
    // The argument is a row number. An ordinary start would have taken b, since a has failed; the
    // row's own retry picks a directly.
    QTest::newRow("a row's retry while idle fetches that entry")
        << u"a:F,b:P"_s << QStringList{u"retry 0"_s} << QStringList{u"request a"_s, u"button 1"_s} << State::Requesting
        << u"F,P"_s << qsizetype(0);
    QTest::newRow("a row's retry does nothing while a transfer runs")
        << u"a,b:F"_s << then(running, {u"retry 1"_s}) << QStringList{} << State::Transferring << u"I,F"_s
        << qsizetype(0);
    // One request and three retries, all unanswered. The alert is the same as for drops, but the
    // code stays empty because no transfer ever began.
    QTest::newRow("after three failed address requests")
        << u"a"_s << QStringList{u"start"_s, u"answer none"_s, u"wait"_s, u"answer none"_s,
                                 u"wait"_s,  u"answer none"_s, u"wait"_s, u"answer none"_s}
        << QStringList{network, u"button 0"_s} << State::Idle << u"-"_s << qsizetype(0);
    // The drops before it had raised the wait from 2 to 8 seconds. The 7 bytes written in the
    // third attempt reset the count, so this drop waits 2 seconds again.
    QTest::newRow("a retry that wrote bytes counts afresh")
        << u"a"_s
        << then(dropped,
                {u"wait"_s, u"answer ok"_s, u"fail a drop kept"_s, u"wait"_s, u"answer ok"_s, u"progress a 7"_s,
                 u"fail a drop kept"_s})
        << QStringList{idle, u"row 0"_s, u"retry row 0 in 2 s"_s, u"button 1"_s, u"handled a pause"_s}
        << State::RetryPending << u"P"_s << qsizetype(0);
    // During a pending retry the button shows 1, so a press means pause: the retry is dropped and
    // the row redrawn without its countdown.
    QTest::newRow("pause cancels a pending retry")
        << u"a"_s << then(dropped, {u"start"_s}) << QStringList{u"row 0"_s, u"button 0"_s} << State::Idle << u"P"_s
        << qsizetype(0);
    QTest::newRow("quit cancels a pending retry")
        << u"a"_s << then(dropped, {u"quit"_s}) << QStringList{u"quit"_s, u"terminate"_s} << State::Quitting << u"P"_s
        << qsizetype(0);
    QTest::newRow("automatic start while a retry is pending does nothing")
        << u"a"_s << then(dropped, {u"auto"_s}) << QStringList{} << State::RetryPending << u"P"_s << qsizetype(0);
    // The drop arrives after the pause was asked for, so it ends as a pause; a retry here would
    // restart what the user has just stopped.
    QTest::newRow("the user's pause during a drop is no failure")
        << u"a"_s << then(running, {u"start"_s, u"fail a drop kept"_s})
        << QStringList{idle, u"row 0"_s, u"button 0"_s, u"handled a pause"_s} << State::Idle << u"P"_s << qsizetype(0);

    // Room for the file.
    QTest::newRow("too little room: the queue stands still")
        << u"a:P"_s << QStringList{u"free 5"_s, u"start"_s}
        << QStringList{u"alert error|저장할 공간이 부족합니다. 폴더: /target/, 필요한 공간: 0.00MB, 남은 공간: 0.00MB"_s,
                       u"button 0"_s}
        << State::Idle << u"P"_s << qsizetype(0);
    // 10 bytes in all less the 6 already saved leaves 4, which fits into the 5 free. Without the
    // saved bytes the start would be refused.
    QTest::newRow("the bytes on disk count as there")
        << u"a:P"_s << QStringList{u"free 5"_s, u"saved a 6"_s, u"start"_s}
        << QStringList{u"request a"_s, u"button 1"_s} << State::Requesting << u"P"_s << qsizetype(0);
    // By the saved bytes alone 8 would still be needed against 5 free. The partial already takes
    // up 6 bytes of the disk, so only 4 more are wanted, and the start is allowed.
    QTest::newRow("the space a paused partial holds counts as its own")
        << u"a:P"_s << QStringList{u"free 5"_s, u"saved a 2"_s, u"held a 6"_s, u"start"_s}
        << QStringList{u"request a"_s, u"button 1"_s} << State::Requesting << u"P"_s << qsizetype(0);
    // The check at the start passes, 4 bytes needed with 5 free, and the shortage shows only
    // during the transfer. The room flag selects the message about needed and free space instead
    // of the general disk-full one. b is not started either.
    QTest::newRow("no room for the rest once the length came: told so, the code as before")
        << u"a:P,b"_s
        << QStringList{u"free 5"_s, u"saved a 6"_s, u"start"_s, u"answer ok"_s, u"fail a disk full room kept"_s}
        << QStringList{idle, u"row 0"_s,
                       u"alert error|저장할 공간이 부족합니다. 폴더: /target/, 필요한 공간: 0.00MB, 남은 공간: 0.00MB"_s,
                       u"button 0"_s, u"handled a pause"_s}
        << State::Idle << u"P,-"_s << qsizetype(0);
    // The space shrinks to 1 byte while the retry is pending, so when it comes due the alert takes
    // the place of a request. Sizes of a few bytes round to 0.00MB in the text.
    QTest::newRow("a retry checks the room again")
        << u"a"_s << then(dropped, {u"free 1"_s, u"wait"_s})
        << QStringList{u"retry row 0 in 1 s"_s,
                       u"alert error|저장할 공간이 부족합니다. 폴더: /target/, 필요한 공간: 0.00MB, 남은 공간: 0.00MB"_s,
                       u"button 0"_s}
        << State::Idle << u"P"_s << qsizetype(0);

    // A file that cannot be placed.
    const QString unplaced = unplacedAlert();
    // The placer is set to fail before the transfer starts, since the step under test has to
    // remain the last one. a becomes F with its file still staged, and b is requested as after any
    // finished transfer.
    QTest::newRow("a failed placing is not fetched again: the queue goes on")
        << u"a,b"_s << then(QStringList{u"placing fails"_s}, then(running, {u"report a success"_s}))
        << QStringList{idle,           placedA,       unplaced,      u"placed a failed"_s,
                       u"request b"_s, u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"F,-"_s << qsizetype(1);
    QTest::newRow("only unplaced files left: the queue stands still")
        << u"a"_s << then(QStringList{u"placing fails"_s}, then(running, {u"report a success"_s}))
        << QStringList{idle, placedA, unplaced, u"placed a failed"_s, u"button 0"_s, u"handled a success"_s}
        << State::Idle << u"F"_s << qsizetype(0);
    // The whole effect is the move: no request, no transfer and no button change, because the
    // bytes are already there. The current index becomes -1 as nothing else waits.
    QTest::newRow("start places the staged file without a transfer")
        << u"a"_s
        << then(QStringList{u"placing fails"_s}, then(running, {u"report a success"_s, u"placing works"_s, u"start"_s}))
        << QStringList{placedA, u"placed a ok"_s} << State::Idle << u"C"_s << qsizetype(-1);
    QTest::newRow("an automatic start passes over it")
        << u"a"_s << then(QStringList{u"placing fails"_s}, then(running, {u"report a success"_s, u"auto"_s}))
        << QStringList{} << State::Idle << u"F"_s << qsizetype(0);

    // A file staged by an earlier run and found at intake.
    QTest::newRow("found after a restart: the automatic start places it, fetches nothing")
        << u"a:F,b"_s << QStringList{u"adopt a"_s, u"auto"_s}
        << QStringList{placedA, u"placed a ok"_s, u"request b"_s, u"button 1"_s} << State::Requesting << u"C,-"_s
        << qsizetype(1);
    // When a is done, b and c are placed directly, one after the other, until the first entry that
    // needs a transfer. d is then requested, still inside the handling of a's report.
    QTest::newRow("found after a restart: placed in its turn, several in one pass")
        << u"a,b:F,c:F,d"_s << then(QStringList{u"adopt b"_s, u"adopt c"_s}, then(running, {u"report a success"_s}))
        << QStringList{idle,
                       placedA,
                       u"placed a ok"_s,
                       u"move /staged/b -> /target/b"_s,
                       u"placed b ok"_s,
                       u"move /staged/c -> /target/c"_s,
                       u"placed c ok"_s,
                       u"request d"_s,
                       u"button 1"_s,
                       u"button 1"_s,
                       u"handled a success"_s}
        << State::Requesting << u"C,C,C,-"_s << qsizetype(3);
    // a is placed since it had already arrived, but the pause stops the pass there: b becomes
    // current and its staged file waits for the next start.
    QTest::newRow("found after a restart: a late pause holds it back too")
        << u"a,b:F"_s << then(QStringList{u"adopt b"_s}, then(running, {u"start"_s, u"report a success"_s}))
        << QStringList{idle, placedA, u"placed a ok"_s, u"button 0"_s, u"handled a success"_s} << State::Idle
        << u"C,F"_s << qsizetype(1);
    QTest::newRow("found after a restart, not placeable: told once, then passed over")
        << u"a:F,b"_s << QStringList{u"adopt a"_s, u"placing fails"_s, u"auto"_s}
        << QStringList{placedA, unplaced, u"placed a failed"_s, u"request b"_s, u"button 1"_s} << State::Requesting
        << u"F,-"_s << qsizetype(1);
    QTest::newRow("found after a restart, not placeable, alone: told, the queue stands still")
        << u"a:F"_s << QStringList{u"adopt a"_s, u"placing fails"_s, u"auto"_s}
        << QStringList{placedA, unplaced, u"placed a failed"_s} << State::Idle << u"F"_s << qsizetype(0);
    // The first automatic try failed and was told. The second logs nothing at all, so the user
    // does not get the same alert at each refresh.
    QTest::newRow("found after a restart, not placeable: no second automatic try")
        << u"a:F"_s << QStringList{u"adopt a"_s, u"placing fails"_s, u"auto"_s, u"auto"_s} << QStringList{}
        << State::Idle << u"F"_s << qsizetype(0);
    QTest::newRow("found after a restart, not placeable: a start places it")
        << u"a:F"_s << QStringList{u"adopt a"_s, u"placing fails"_s, u"auto"_s, u"placing works"_s, u"start"_s}
        << QStringList{placedA, u"placed a ok"_s} << State::Idle << u"C"_s << qsizetype(-1);
    // Finding the file again must not give it a new automatic try. The failure in this run
    // outweighs the adoption, so the entry waits for a press.
    QTest::newRow("failed in this run, then found again: still the user's start only")
        << u"a"_s
        << then(QStringList{u"placing fails"_s}, then(running, {u"report a success"_s, u"adopt a"_s, u"auto"_s}))
        << QStringList{} << State::Idle << u"F"_s << qsizetype(0);

    // Quitting.
    QTest::newRow("quit while transferring pauses and waits for the report")
        << u"a"_s << then(running, {u"quit"_s}) << QStringList{u"quit"_s,
                                                               u"pause a"_s,
                                                               idle,
                                                               u"row 0"_s,
                                                               u"button 0"_s,
                                                               u"handled a pause"_s,
                                                               u"wait 2000..12000 done"_s,
                                                               u"terminate"_s}
        << State::Quitting << u"P"_s << qsizetype(0);
    // The pause was already asked for, so no second "pause a" appears. The lines from the speed
    // reset to "handled" come from the report that the rig delivers during the wait.
    QTest::newRow("quit while stopping waits without a second pause")
        << u"a"_s << then(running, {u"start"_s, u"quit"_s})
        << QStringList{u"quit"_s,     idle, u"row 0"_s, u"button 0"_s, u"handled a pause"_s, u"wait 2000..12000 done"_s,
                       u"terminate"_s}
        << State::Quitting << u"P"_s << qsizetype(0);
    QTest::newRow("quit while asking waits two seconds")
        << u"a"_s << QStringList{u"start"_s, u"quit"_s}
        << QStringList{u"quit"_s, u"wait 2000..2000 done"_s, u"terminate"_s} << State::Quitting << u"-"_s
        << qsizetype(0);
    QTest::newRow("quit when idle ends at once")
        << u"a"_s << QStringList{u"quit"_s} << QStringList{u"quit"_s, u"terminate"_s} << State::Quitting << u"-"_s
        << qsizetype(0);
    QTest::newRow("nothing starts once quitting")
        << u"a"_s << QStringList{u"quit"_s, u"start"_s} << QStringList{} << State::Quitting << u"-"_s << qsizetype(0);
    // The answer can still arrive after the driver has given up waiting, and it must not start a
    // transfer in a program that is ending.
    QTest::newRow("an answer after quitting starts nothing")
        << u"a"_s << QStringList{u"start"_s, u"quit"_s, u"answer ok"_s} << QStringList{} << State::Quitting << u"-"_s
        << qsizetype(0);
    QTest::newRow("automatic start") << u"a:C,b"_s << QStringList{u"auto"_s}
                                     << QStringList{u"request b"_s, u"button 1"_s} << State::Requesting << u"C,-"_s
                                     << qsizetype(1);
    // An automatic start is remembered like a press while the transfer is stopping. Without that
    // it would be lost, since nothing can start before the report.
    QTest::newRow("automatic start while stopping waits for the report")
        << u"a"_s << then(running, {u"start"_s, u"auto"_s}) << QStringList{u"button 1"_s} << State::StoppingThenStart
        << u"I"_s << qsizetype(0);
    QTest::newRow("automatic start while running does nothing")
        << u"a"_s << then(running, {u"auto"_s}) << QStringList{} << State::Transferring << u"I"_s << qsizetype(0);
}

void tst_QueueDriver::transitions()
{
    // Fetched here and handed to the callback, because this column exists only in this test's
    // table.
    QFETCH(qsizetype, current);
    playRow(inTurn(), [current](Rig &rig) {
        const State state = rig.driver->state();
        QCOMPARE(rig.driver->currentIndex(), current);
        // Checked after every row, so the public answer cannot drift from the state. Stopping,
        // RequestCancelled and WaitingForNetwork count as not downloading, while StoppingThenStart
        // does, because the user has asked for more.
        QCOMPARE(rig.driver->isDownloading(),
                 state == State::Requesting || state == State::Transferring || state == State::StoppingThenStart
                     || state == State::RetryPending);
    });
}

void tst_QueueDriver::addressAhead_data()
{
    // No column for the current index here; these rows are told apart by their codes and effects.
    addScriptColumns();

    const QString startA = u"start a https://files.test/x"_s;
    const QString startB = u"start b https://files.test/x"_s;
    const QString placedA = u"move /staged/a -> /target/a"_s;
    const QString idle = u"speed idle"_s;
    const QStringList running{u"start"_s, u"answer ok"_s};
    // The second answer belongs to the request made ahead for the next entry, so this script ends
    // with one transfer running and an address in hand for the one after it.
    const QStringList answeredAhead{u"start"_s, u"answer ok"_s, u"answer ok"_s};
    const auto then = [](QStringList steps, const QStringList &more) { return steps << more; };

    // With only 10 bytes to fetch, the rest is within reach from the start. The request ahead goes
    // out even before the transfer is begun.
    QTest::newRow("a small file's transfer asks for the next address at once")
        << u"a,b"_s << running << QStringList{u"request b"_s, startA, u"row 0"_s} << State::Transferring << u"I,-"_s;
    QTest::newRow("nothing after it: nothing asked ahead")
        << u"a,b:C"_s << running << QStringList{startA, u"row 0"_s} << State::Transferring << u"I,C"_s;
    QTest::newRow("a failed entry is not asked for ahead")
        << u"a,b:F,c"_s << running << QStringList{u"request c"_s, startA, u"row 0"_s} << State::Transferring
        << u"I,F,-"_s;
    // a's 10 bytes fit into the 100 free, but b needs 1000. An address for b would go unused, so
    // none is requested.
    QTest::newRow("one that will not fit is asked for nothing ahead")
        << u"a,b#1000"_s << QStringList{u"free 100"_s, u"start"_s, u"answer ok"_s} << QStringList{startA, u"row 0"_s}
        << State::Transferring << u"I,-"_s;
    // b's start comes before a's move: with the address at hand the connection is not idle while
    // the finished file is being placed.
    QTest::newRow("the answer ahead starts the next before the file is placed")
        << u"a,b"_s << then(answeredAhead, {u"report a success"_s})
        << QStringList{idle,    startB,           u"row 1"_s,    u"button 1"_s,
                       placedA, u"placed a ok"_s, u"button 1"_s, u"handled a success"_s}
        << State::Transferring << u"C,I"_s;
    // At this moment a has no final code yet. The search for the next address has to leave it out
    // and take c, or the file just received would be requested again.
    QTest::newRow("... and asks ahead for the one after it, not for the file being placed")
        << u"a,b,c"_s << then(answeredAhead, {u"report a success"_s})
        << QStringList{idle,    u"request c"_s,   startB,        u"row 1"_s,            u"button 1"_s,
                       placedA, u"placed a ok"_s, u"button 1"_s, u"handled a success"_s}
        << State::Transferring << u"C,I,-"_s;
    // b is already running when the placing fails. The alert and the code F concern a alone, and
    // b's transfer is not touched.
    QTest::newRow("a file that cannot be placed: the next runs on, the file is told")
        << u"a,b"_s << then(answeredAhead, {u"placing fails"_s, u"report a success"_s})
        << QStringList{idle,
                       startB,
                       u"row 1"_s,
                       u"button 1"_s,
                       placedA,
                       unplacedAlert(),
                       u"placed a failed"_s,
                       u"button 1"_s,
                       u"handled a success"_s}
        << State::Transferring << u"F,I"_s;
    // There is no second "request b": the one sent ahead becomes the current request, and the
    // state moves to Requesting to wait for its answer.
    QTest::newRow("an answer still out when its turn comes is the request")
        << u"a,b"_s << then(running, {u"report a success"_s})
        << QStringList{idle, placedA, u"placed a ok"_s, u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"C,-"_s;
    QTest::newRow("... and its answer starts it") << u"a,b"_s << then(running, {u"report a success"_s, u"answer ok"_s})
                                                  << QStringList{startB, u"row 1"_s} << State::Transferring << u"C,I"_s;
    // A refusal ahead is kept quiet, since b's turn has not come. The request is made again in
    // turn, where a refusal would be shown.
    QTest::newRow("a refused answer ahead is not told: the turn asks again")
        << u"a,b"_s << then(running, {u"answer refused"_s, u"report a success"_s})
        << QStringList{idle,          placedA,       u"placed a ok"_s,      u"request b"_s,
                       u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"C,-"_s;
    QTest::newRow("no answer ahead (a failed request): the turn asks again")
        << u"a,b"_s << then(running, {u"answer none"_s, u"report a success"_s})
        << QStringList{idle,          placedA,       u"placed a ok"_s,      u"request b"_s,
                       u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"C,-"_s;
    // The address was obtained one minute and a millisecond before its turn, which is too old to
    // be used, so a fresh one is asked for.
    QTest::newRow("an answer ahead grown old is asked for again")
        << u"a,b"_s << then(answeredAhead, {u"later 60001"_s, u"report a success"_s})
        << QStringList{idle,          placedA,       u"placed a ok"_s,      u"request b"_s,
                       u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"C,-"_s;
    QTest::newRow("a large file asks ahead only near its end")
        << u"a#40000000,b"_s << running << QStringList{startA, u"row 0"_s} << State::Transferring << u"I,-"_s;
    // At 1000000 bytes, 39000000 are still to come and nothing is asked; at 30000000 the rest is
    // 10000000 and the request goes out. Had the first report triggered it, the last step would
    // log nothing.
    QTest::newRow("... once its rest is within reach")
        << u"a#40000000,b"_s << then(running, {u"progress a 1000000"_s, u"progress a 30000000"_s})
        << QStringList{u"request b"_s} << State::Transferring << u"I,-"_s;
    // The refusal uses up the one request ahead for this transfer. Later progress does not repeat
    // it; otherwise each report would send another.
    QTest::newRow("... and only once")
        << u"a#40000000,b"_s << then(running, {u"progress a 30000000"_s, u"answer refused"_s, u"progress a 31000000"_s})
        << QStringList{} << State::Transferring << u"I,-"_s;
    // With a size of 0 the rest cannot be worked out, so progress never shows the end as near.
    QTest::newRow("an unknown size asks only in turn")
        << u"a#0,b"_s << then(running, {u"progress a 5"_s}) << QStringList{} << State::Transferring << u"I,-"_s;
    QTest::newRow("a pause drops the answer ahead: a late one starts nothing")
        << u"a,b"_s << then(running, {u"start"_s, u"answer ok"_s}) << QStringList{} << State::Stopping << u"I,-"_s;
    QTest::newRow("... and the next start asks in turn")
        << u"a,b"_s << then(answeredAhead, {u"start"_s, u"report a pause"_s, u"start"_s})
        << QStringList{u"request a"_s, u"button 1"_s} << State::Requesting << u"P,-"_s;
    // The answer that arrives is the one for b, which is gone. It must not be taken for c's, so c
    // is asked for in its own turn.
    QTest::newRow("a deleted entry's answer ahead starts nothing")
        << u"a,b,c"_s << then(running, {u"delete b"_s, u"answer ok"_s, u"report a success"_s})
        << QStringList{idle,          placedA,       u"placed a ok"_s,      u"request c"_s,
                       u"button 1"_s, u"button 1"_s, u"handled a success"_s}
        << State::Requesting << u"C,-"_s;
    // a is still the current entry and its retry comes first. b's address arrives in the meantime,
    // but it neither starts b nor stands in for a's new one.
    QTest::newRow("a retry of the current asks for its own address; the one ahead is dropped")
        << u"a,b"_s << then(running, {u"fail a drop kept"_s, u"answer ok"_s, u"wait"_s})
        << QStringList{u"retry row 0 in 1 s"_s, u"request a"_s, u"button 1"_s} << State::Requesting << u"P,-"_s;
    // Two requests are out here, b's from before the drop and a's from the retry. The answer
    // belongs to the older one, so a goes on waiting for its own.
    QTest::newRow("... and a late answer ahead starts nothing")
        << u"a,b"_s << then(running, {u"fail a drop kept"_s, u"wait"_s, u"answer ok"_s}) << QStringList{}
        << State::Requesting << u"P,-"_s;
    // Unlike after a success, the next transfer starts only after the report is handled: the
    // failed file is marked and told first.
    QTest::newRow("a file that failed for good: the next starts with the answer ahead")
        << u"a,b"_s << then(answeredAhead, {u"fail a http 404 kept"_s})
        << QStringList{idle,          u"row 0"_s,           u"alert error|Download failed!!!"_s,
                       u"button 0"_s, u"handled a pause"_s, startB,
                       u"row 1"_s,    u"button 1"_s}
        << State::Transferring << u"F,I"_s;
    QTest::newRow("quitting drops the answer ahead")
        << u"a,b"_s << then(running, {u"quit"_s, u"answer ok"_s}) << QStringList{} << State::Quitting << u"P,-"_s;
}

void tst_QueueDriver::addressAhead()
{
    // Default options, so asking ahead is switched on; this is the only difference from the run of
    // the transitions table.
    playRow(QueueDriver::Options());
}

void tst_QueueDriver::intakeStartsOnceForABatch()
{
    Rig rig{QString()};
    rig.log.lines.clear();
    // Between intakeStarted() and intakeEnded() the driver only takes note of new entries.
    // Starting inside the batch would pick the first file before the rest were known and redraw
    // the list for each one.
    rig.driver->intakeStarted();
    for (const List::FileRef &entry : queueFrom(u"a,b,c"_s)) {
        rig.queue.append(entry);
        // The entry has to be in the queue before the driver is told, since it is named by its
        // index.
        rig.driver->entryAppended(rig.queue.size() - 1);
    }
    QVERIFY(rig.log.lines.isEmpty()); // nothing shows or starts inside the batch
    rig.driver->intakeEnded();
    // Three appends give a single redraw from the first new row, and one request.
    QCOMPARE(rig.log.lines, (QStringList{u"rows from 0"_s, u"request a"_s, u"button 1"_s}));
    QCOMPARE(rig.driver->currentIndex(), qsizetype(0));

    // A single append outside a batch shows its row; the queue has a current entry: no start.
    rig.log.lines.clear();
    rig.queue.append(queueFrom(u"d"_s).first());
    rig.driver->entryAppended(3);
    QCOMPARE(rig.log.lines, (QStringList{u"rows from 3"_s}));
}

void tst_QueueDriver::intakeWhileRunningStartsNothing()
{
    Rig rig(u"a:C"_s);
    // A queue with only complete entries has nothing current. This is what lets the next append
    // start by itself.
    QCOMPARE(rig.driver->currentIndex(), qsizetype(-1));
    rig.queue.append(queueFrom(u"b"_s).first());
    rig.driver->entryAppended(1);
    QCOMPARE(rig.driver->state(), State::Requesting); // no current entry before: it starts
    QVERIFY(rig.step(u"answer ok"_s));
    rig.log.lines.clear();
    rig.driver->intakeStarted();
    rig.queue.append(queueFrom(u"c"_s).first());
    rig.driver->entryAppended(2);
    rig.driver->intakeEnded();
    // The new row is shown, but a's finished entry no longer matters: b is running, so the end of
    // the batch starts nothing.
    QCOMPARE(rig.log.lines, (QStringList{u"rows from 2"_s}));
    QCOMPARE(rig.driver->state(), State::Transferring);
}

void tst_QueueDriver::observersHearTheQueue()
{
    Rig rig(u"a,b"_s);
    // The spies are attached before the first step, because a signal sent earlier would not be
    // counted.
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
    // The signal carries the number of files placed and the folder they went to, without the file
    // name.
    QCOMPARE(finished.at(0).at(0).toInt(), 2);
    QCOMPARE(finished.at(0).at(1).toString(), u"/target"_s);
    QCOMPARE(failed.count(), 0);

    Rig other(u"a"_s);
    QSignalSpy otherFailed(other.driver.get(), &QueueDriver::queueStoppedOnFailure);
    for (const char *step : {"start", "answer none"})
        QVERIFY(other.step(QLatin1String(step)));
    QCOMPARE(otherFailed.count(), 0); // retried: not stopped yet
    // Three more unanswered requests use up the three retries; only then does the queue count as
    // stopped.
    for (const char *step : {"wait", "answer none", "wait", "answer none", "wait", "answer none"})
        QVERIFY(other.step(QLatin1String(step)));
    QCOMPARE(otherFailed.count(), 1);
    // The text is the alert's advice, a blank line, and then one line naming the file and what
    // went wrong with it.
    QCOMPARE(otherFailed.at(0).at(0).toString(),
             u"네트워크 연결을 확인하고 다시 시도하세요.\n\n파일 \"a\": 다운로드 주소를 받지 못했습니다"_s);

    // A file that cannot be placed stops the queue only when nothing else can start.
    Rig unplaced(u"a,b"_s);
    QSignalSpy unplacedFailed(unplaced.driver.get(), &QueueDriver::queueStoppedOnFailure);
    for (const char *step : {"placing fails", "start", "answer ok", "report a success"})
        QVERIFY(unplaced.step(QLatin1String(step)));
    // a could not be placed, but b can still be fetched, so the queue has not stopped and nothing
    // is announced yet.
    QCOMPARE(unplacedFailed.count(), 0);
    for (const char *step : {"answer ok", "report b success"})
        QVERIFY(unplaced.step(QLatin1String(step)));
    // The placer still refuses, so b ends like a and nothing else can start. Two unplaced files
    // give one announcement.
    QCOMPARE(unplacedFailed.count(), 1);
}

void tst_QueueDriver::completionCountsAcrossPauses()
{
    Rig rig(u"a,b,c"_s);
    QSignalSpy finished(rig.driver.get(), &QueueDriver::queueFinished);
    // The second "start" pauses b and the third resumes it. The count of placed files has to
    // survive that stop, so the end reports three and not just the two placed since.
    for (const char *step : {"start", "answer ok", "report a success", "answer ok", "start", "report b pause", "start",
                             "answer ok", "report b success", "answer ok", "report c success"})
        QVERIFY2(rig.step(QLatin1String(step)), step);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 3);

    // The next run counts afresh.
    Rig again(u"a,b"_s);
    QSignalSpy twice(again.driver.get(), &QueueDriver::queueFinished);
    for (const char *step : {"start", "answer ok", "report a success", "answer ok", "report b error"})
        QVERIFY2(again.step(QLatin1String(step)), step);
    // b's error does not keep the queue from finishing, but only the placed file is counted.
    QCOMPARE(twice.count(), 1);
    QCOMPARE(twice.at(0).at(0).toInt(), 1);
}

void tst_QueueDriver::failuresNameTheFileAndWhy()
{
    Rig rig(u"a,b,c"_s);
    QSignalSpy failed(rig.driver.get(), &QueueDriver::queueStoppedOnFailure);
    for (const char *step : {"start", "answer ok", "fail a http 404", "answer ok", "fail b tls"})
        QVERIFY2(rig.step(QLatin1String(step)), step);
    const QString a = u"파일 \"a\": 서버에 파일이 없습니다 (HTTP 404)"_s;
    const QString b = u"파일 \"b\": 서버 인증서를 확인할 수 없습니다"_s;
    // Each file line names the entry and its reason and is handed to the view as soon as the
    // failure is final.
    QCOMPARE(rig.view.fileLines, (QStringList{a, b}));
    QCOMPARE(rig.driver->failureReason(u"a"_s), u"서버에 파일이 없습니다 (HTTP 404)"_s);
    // The notification names every file that failed so far.
    QCOMPARE(failed.count(), 2);
    // One headline, a blank line, then the lines of both files. This signal is sent for each such
    // failure even though the queue goes on, so the second text repeats the first file.
    QCOMPARE(failed.at(1).at(0).toString(), u"Download failed!!!\n\n"_s + a + u'\n' + b);
    // The third goes on; once it is placed, nothing is left and the next failure stands alone.
    QVERIFY(rig.step(u"answer ok"_s));
    QVERIFY(rig.step(u"report c success"_s));
    QCOMPARE(rig.driver->failureReason(u"c"_s), QString());
}

void tst_QueueDriver::failureReasonIsKeptPerEntry()
{
    Rig rig(u"a,b"_s);
    TransferFailure failure;
    failure.kind = TransferFailure::Kind::HttpStatus;
    failure.httpStatus = 503;
    failure.resumeDataKept = true;
    QVERIFY(rig.step(u"start"_s));
    QVERIFY(rig.step(u"answer ok"_s));
    // Reported directly to the driver, so that the status of the very failure passed in can be
    // compared with the one kept.
    rig.driver->transferEnded(u"a"_s, std::nullopt, TransferOutcome::Pause, failure);
    const std::optional<TransferFailure> kept = rig.driver->lastFailure(u"a"_s);
    QVERIFY(kept);
    QCOMPARE(kept->httpStatus, 503);
    QVERIFY(!rig.driver->lastFailure(u"b"_s));
    // A finished file forgets it.
    QVERIFY(rig.step(u"wait"_s));
    // The retry has to run through its request and answer before a success can be reported for a.
    QVERIFY(rig.step(u"answer ok"_s));
    QVERIFY(rig.step(u"report a success"_s));
    QVERIFY(!rig.driver->lastFailure(u"a"_s));
}

void tst_QueueDriver::retryWaitsAreSpread_data()
{
    QTest::addColumn<double>("uniform");
    QTest::addColumn<qint64>("waitMs");
    // The first wait of 2000 ms is spread by a tenth each way across the random value: 1800 + 0.5
    // * 400 = 2000, and 1800 + 0.9999 * 400 = 2199.96, rounded to 2200.
    QTest::newRow("shortest") << 0.0 << qint64(1800);
    QTest::newRow("middle") << 0.5 << qint64(2000);
    QTest::newRow("longest") << 0.9999 << qint64(2200);
}

void tst_QueueDriver::retryWaitsAreSpread()
{
    QFETCH(double, uniform);
    QFETCH(qint64, waitMs);
    Rig rig(u"a"_s);
    // Set before the failure is reported, because the length of the wait is fixed when the retry
    // is scheduled.
    rig.clock.uniformValue = uniform;
    for (const char *step : {"start", "answer ok", "fail a drop kept"})
        QVERIFY(rig.step(QLatin1String(step)));
    QCOMPARE(rig.clock.longestWaitMs(), waitMs);
}

void tst_QueueDriver::deletedEntryTakesItsStagedFile()
{
    Rig rig(u"a,b"_s);
    for (const char *step : {"placing fails", "start", "answer ok", "report a success"})
        QVERIFY(rig.step(QLatin1String(step)));
    QCOMPARE(rig.driver->unplacedFile(u"a"_s), std::optional<QString>(u"/staged/a"_s));
    // The path is also handed to the disk port to be remembered, apart from the driver's own
    // record of it.
    QCOMPARE(rig.disk.remembered.value(u"a"_s), u"/staged/a"_s);
    rig.log.lines.clear();
    // Only the driver is told here; the rig's queue keeps its entry. The driver therefore has to
    // find the staged file by identifier alone.
    rig.driver->entryRemoved(u"a"_s);
    QCOMPARE(rig.log.lines, QStringList{u"remove /staged/a"_s});
    QVERIFY(!rig.driver->unplacedFile(u"a"_s));
    // Both records have to go with the file. A path still remembered would point to something that
    // has been removed.
    QVERIFY(rig.disk.remembered.isEmpty());
}

void tst_QueueDriver::filesFoundAfterARestartAreHeardOnce()
{
    Rig rig(u"a:F,b:F"_s);
    QSignalSpy finished(rig.driver.get(), &QueueDriver::queueFinished);
    QSignalSpy failed(rig.driver.get(), &QueueDriver::queueStoppedOnFailure);
    for (const char *step : {"adopt a", "adopt b", "auto"})
        QVERIFY(rig.step(QLatin1String(step)));
    // Both files are placed in one pass without a transfer, and that still counts as a finished
    // queue: one signal for two files, not one for each.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 2);
    QCOMPARE(finished.at(0).at(1).toString(), u"/target"_s);
    QCOMPARE(failed.count(), 0);
    QVERIFY(rig.disk.remembered.isEmpty());

    // One that cannot be placed stops the queue once, is remembered, and is not tried again.
    Rig blocked(u"a:F,b:F"_s);
    QSignalSpy blockedFinished(blocked.driver.get(), &QueueDriver::queueFinished);
    QSignalSpy blockedFailed(blocked.driver.get(), &QueueDriver::queueStoppedOnFailure);
    for (const char *step : {"adopt a", "adopt b", "placing fails", "auto", "auto"})
        QVERIFY(blocked.step(QLatin1String(step)));
    // Two placings fail in the first pass, yet the signal comes once, at its end, with the second
    // file's staged path in the text. The second "auto" adds nothing.
    QCOMPARE(blockedFailed.count(), 1);
    QVERIFY(blockedFailed.at(0).at(0).toString().contains(u"/staged/b"_s));
    QCOMPARE(blockedFinished.count(), 0);
    // Both paths stay remembered, since the files are still staged and have yet to be placed.
    QCOMPARE(blocked.disk.remembered.size(), 2);
    QCOMPARE(blocked.log.lines.count(u"move /staged/a -> /target/a"_s), 1);
}

// Supplies main() with a core application, which is enough as no window is made. The moc file is
// included below because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_QueueDriver)
#include "tst_queuedriver.moc"
