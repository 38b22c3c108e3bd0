/*
 * Drives the download engine against a local HTTPS server and checks the bytes, the errors and the
 * files left in the work folder. A test gives the server a file, often with a fault that stalls or
 * spoils the body, starts a task through the fixture, waits for its completion and compares the
 * recorded calls and the server's hits. One server serves the whole run, while folder, delegate
 * and session are fresh for a test function. The same program is also the child of the kill and
 * quit tests: with TST_CHILD_MODE set, main() runs childMain() instead of the tests.
 */
#include "net/DownloadSession.h"
#include "net/HttpClient.h"
#include "net/JournalRecord.h"
#include "net/PartialStore.h"
#include "net/ResumeData.h"

#include "FileSizeLimit.h"
#include "ScratchFilesystem.h"
#include "SessionFixture.h"
#include "TestFiles.h"
#include "TestHttpsServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// Pseudo-random bytes that depend on size and seed alone: a failure can be repeated, and a piece
// written at the wrong offset shows up as a difference, which a body of equal bytes would hide.
// bounded(256) gives 0 to 255, so zero bytes occur too.
std::string makeContent(int size, quint32 seed)
{
    std::string bytes(size_t(size), '\0');
    QRandomGenerator generator(seed);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// Copies by pointer and length, so that a zero byte inside the content does not cut it short.
QByteArray bytesOf(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

}

// Qt Test calls the private slots in the order they are declared here: initTestCase() and
// cleanupTestCase() once, init() and cleanup() around every function and every row of its data. So
// the row "404, fresh" begins with an empty work folder although "500, fresh" ran just before it
// in the same function.
class tst_DownloadSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void freshDownloadIsByteIdentical();
    void bodyWithoutLengthFinishesOnCleanEnd();
    void pauseThenResumeSendsOnlyMissingBytes();
    void resumeAfterRangeIgnoredRestartsFromZero();
    void resumeAfterFileChangedLoadsNewFile();
    void inconsistentRangeAnswerStartsOver_data();
    void inconsistentRangeAnswerStartsOver();
    void errorStatusIsAFailure_data();
    void errorStatusIsAFailure();
    void shortBodyFailsWithResumeData();
    void idleTimeoutFailsWithResumeData();
    void cancelRemovesThePartial();
    void wholePartialFinishesOn416();
    void foreignResumeDataIsRejected();
    void resumeDataCountsOnlyBytesOnDisk();
    void journalContinuesInANewSession();
    void journalSurvivesAKill();
    void writeErrorIsAFileSystemFailure();
    void journalKeptWhenTheDiskIsFull();
    void tornJournalRecordFallsBackToThePrevious_data();
    void tornJournalRecordFallsBackToThePrevious();
    void killedMidBodyResumesFromBytesInTheFile_data();
    void killedMidBodyResumesFromBytesInTheFile();
    void noRoomForTheRestKeepsThePartial();
    void pausedPartialKeepsItsReservation();
    void writerBehindHoldsTheTransferUntilTheDiskTakesMore();
    void sameDescriptionTwiceAtOnce();
    void oddDescriptionsStayInsideTheFolder_data();
    void oddDescriptionsStayInsideTheFolder();
    void getAllTasksListsUnfinishedTasks();
    void discardPartialRemovesFiles();
    void shutdownWithTransfersInFlightEndsPromptly();

private:
    std::shared_ptr<DownloadTask> start(const QString &file, const QString &description);
    std::shared_ptr<DownloadTask> resumeFrom(const QByteArray &data, const QString &file, const QString &description);
    bool waitDone(const std::shared_ptr<DownloadTask> &task) const { return m_fixture.waitDone(task); }
    // Resumes from data and waits: empty when the task finished with exactly expected, else why not.
    QString resumeToEnd(const QByteArray &data, const QString &file, const std::string &expected);
    bool waitBytes(const std::shared_ptr<DownloadTask> &task, qint64 bytes) const
    {
        return m_fixture.waitBytes(task, bytes);
    }
    // Resume data of a task that has ended: nothing once it finished or was cancelled.
    std::optional<QByteArray> pauseEnded(const std::shared_ptr<DownloadTask> &task) const
    {
        return m_fixture.cancelForResumeData(task, 0);
    }
    RecordingDelegate &delegate() const { return m_fixture.delegate(); }
    QStringList workFiles() const;
    QString journalOf(const QString &description) const;
    QUrl fileUrl(const QString &file, const QString &query = {}) const;

    // Lives from initTestCase() to cleanupTestCase(). A file keeps its fault until the next
    // setFault(), even when setFile() replaces its content, so a test that uses a name again has
    // to set the fault it wants.
    std::unique_ptr<TestHttpsServer> m_server;
    SessionFixture m_fixture;
};

void tst_DownloadSession::initTestCase()
{
    QString why;
    // Done before init() makes the first session, because this step also makes the engine accept
    // the server's certificate.
    m_server = TestHttpsServer::startTrusted(&why);
    QVERIFY2(m_server, qPrintable(why));
}

void tst_DownloadSession::init()
{
    QVERIFY(m_fixture.open());
    // The server outlives the test, so hits().at(0) could otherwise be a request of an earlier
    // one.
    m_server->clearHits();
}

void tst_DownloadSession::cleanup()
{
    QString why;
    // Runs after a failed test as well. A delegate call out of order or on the wrong thread fails
    // the test here, even when all its own checks held.
    QVERIFY2(m_fixture.close(&why), qPrintable(why));
}

void tst_DownloadSession::cleanupTestCase()
{
    m_server.reset();
}

// The query is left out when empty, so no bare question mark is added; with "sig=fresh" the
// address of a.bin ends in /files/a.bin?sig=fresh.
QUrl tst_DownloadSession::fileUrl(const QString &file, const QString &query) const
{
    QUrl url = m_server->url(u"/files/"_s + file);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

std::shared_ptr<DownloadTask> tst_DownloadSession::start(const QString &file, const QString &description)
{
    return m_fixture.start(fileUrl(file), description);
}

std::shared_ptr<DownloadTask> tst_DownloadSession::resumeFrom(const QByteArray &data, const QString &file,
                                                              const QString &description)
{
    // A fresh, differently signed address, as the service hands out for every attempt.
    return m_fixture.resume(data, fileUrl(file, u"sig=fresh"_s), description);
}

// Returns its finding as text instead of checking with QVERIFY2, which would return from this
// helper alone and let the calling test go on. The file's name is also the description, so this
// suits partials that were started under that same name.
QString tst_DownloadSession::resumeToEnd(const QByteArray &data, const QString &file, const std::string &expected)
{
    auto resumed = resumeFrom(data, file, file);
    if (!waitDone(resumed))
        return u"the resumed task did not end"_s;
    // waitDone() has seen the completion, so the optional holds a value and can be dereferenced.
    const auto completion = delegate().completion(resumed.get());
    if (completion->error)
        return u"the resumed task failed: "_s + completion->error->description;
    const auto finish = delegate().finish(resumed.get());
    if (!finish)
        return u"the resumed task finished no file"_s;
    if (finish->content != bytesOf(expected))
        return u"the finished file has %1 bytes, not the %2 expected"_s.arg(finish->content.size())
            .arg(expected.size());
    return {};
}

// Hidden files are listed too, so that a leftover whose name begins with a dot does not go unseen.
// A folder that does not exist gives an empty list, the same as an empty one.
QStringList tst_DownloadSession::workFiles() const
{
    return QDir(m_fixture.workDirectory()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Uses a store of its own on the session's folder. The partial's name follows from the description
// alone, so a test can find the session's files without asking the session.
QString tst_DownloadSession::journalOf(const QString &description) const
{
    const PartialStore store(m_fixture.workDirectory());
    return store.journalPath(PartialStore::partialNameFor(description));
}

// The plain case: one request, the whole body, nothing to resume. The length is 3 * 1048576 + 17 =
// 3145745 bytes, an odd number, so the body does not end on the border of an evenly sized buffer.
void tst_DownloadSession::freshDownloadIsByteIdentical()
{
    const std::string content = makeContent(3 * 1024 * 1024 + 17, 1);
    m_server->setFile("fresh.bin", content, "\"fresh-1\"");
    auto task = start(u"fresh.bin"_s, u"fresh.bin"_s);
    QVERIFY(waitDone(task));

    const auto completion = delegate().completion(task.get());
    // The message must not count on an error being there, since it may be worked out when the
    // check holds, too.
    QVERIFY2(!completion->error, qPrintable(completion->error ? completion->error->description : QString()));
    const auto finish = delegate().finish(task.get());
    QVERIFY(finish);
    QVERIFY(finish->existed);
    QVERIFY(finish->content == bytesOf(content));
    // The file was there when the delegate's call was recorded, and it is gone once the task has
    // completed.
    QVERIFY(!QFile::exists(finish->location));

    const auto progress = delegate().progress(task.get());
    QVERIFY(!progress.empty());
    qint64 sum = 0;
    qint64 last = 0;
    // bytesWritten is the step and totalWritten the running sum: steps of 1000 and 500 have to
    // report totals of 1000 and 1500. The total must grow with each report, so an empty or
    // repeated one fails here.
    for (const auto &p : progress) {
        sum += p.bytesWritten;
        QVERIFY(p.totalWritten > last);
        QCOMPARE(p.totalWritten, sum);
        QCOMPARE(p.totalExpected, qint64(content.size()));
        last = p.totalWritten;
    }
    QCOMPARE(last, qint64(content.size()));
    QCOMPARE(task->state(), DownloadTask::State::Completed);
    QCOMPARE(task->countOfBytesReceived(), qint64(content.size()));
    QVERIFY(!pauseEnded(task));
    // A finished download leaves neither its partial nor its journal behind.
    QVERIFY2(workFiles().isEmpty(), qPrintable(workFiles().join(u' ')));
}

// Without a Content-Length the engine cannot know how much will come. Each progress report then
// gives the expected total as -1, and the clean end of the chunked body alone marks the file as
// whole.
void tst_DownloadSession::bodyWithoutLengthFinishesOnCleanEnd()
{
    const std::string content = makeContent(200000, 2);
    m_server->setFile("chunked.bin", content, "\"c-1\"");
    TestHttpsServer::Fault fault;
    fault.noLength = true;
    m_server->setFault("chunked.bin", fault);
    auto task = start(u"chunked.bin"_s, u"chunked.bin"_s);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate().completion(task.get())->error);
    QVERIFY(delegate().finish(task.get())->content == bytesOf(content));
    for (const auto &p : delegate().progress(task.get()))
        QCOMPARE(p.totalExpected, qint64(-1));
}

// The stall holds the body at 300000 of 1000000 bytes, so that the pause falls on a known offset
// and the numbers can be checked exactly: the resumed request asks for bytes=300000- and is sent
// 1000000 - 300000 = 700000 bytes.
void tst_DownloadSession::pauseThenResumeSendsOnlyMissingBytes()
{
    const std::string content = makeContent(1000000, 3);
    m_server->setFile("pause.bin", content, "\"p-1\"");
    m_server->setStall("pause.bin", 300000);
    auto task = start(u"pause.bin"_s, u"pause.bin"_s);
    const auto data = m_fixture.cancelForResumeData(task, 300000);
    QVERIFY(data);
    const auto completion = delegate().completion(task.get());
    QVERIFY(completion->error);
    QCOMPARE(completion->error->kind, DownloadError::Kind::Cancelled);
    // The callback and the completion carry the same data, so a caller may take it from either.
    QCOMPARE(completion->error->resumeData, data);
    QVERIFY(!delegate().finish(task.get()));
    // Pausing the ended task again hands back the same data, so a second press loses nothing.
    QCOMPARE(pauseEnded(task), data);
    // The task was asked for its resume data twice, yet the delegate must have been told of its
    // end once.
    QCOMPARE(delegate().completions(task.get()), 1);
    const auto decoded = ResumeData::decode(*data);
    QVERIFY(decoded);
    QCOMPARE(decoded->bytesOnDisk, 300000);
    QCOMPARE(decoded->totalLength, 1000000);
    QCOMPARE(decoded->etag, QByteArray("\"p-1\""));

    m_server->clearFault("pause.bin");
    // From here on hits[0] is the resumed request and no longer the one that was paused.
    m_server->clearHits();
    auto resumed = resumeFrom(*data, u"pause.bin"_s, u"pause.bin"_s);
    // The address given to the resume takes the place of the one kept in the resume data.
    QCOMPARE(resumed->originalUrl(), fileUrl(u"pause.bin"_s, u"sig=fresh"_s));
    QVERIFY(waitDone(resumed));
    QVERIFY(!delegate().completion(resumed.get())->error);
    QVERIFY(delegate().finish(resumed.get())->content == bytesOf(content));
    const auto hits = m_server->hits();
    QCOMPARE(hits.size(), size_t(1));
    QCOMPARE(hits[0].range, std::string("bytes=300000-"));
    QCOMPARE(hits[0].ifRange, std::string("\"p-1\""));
    QCOMPARE(hits[0].status, 206);
    QCOMPARE(hits[0].bytesSent, 700000);
    const auto progress = delegate().progress(resumed.get());
    QVERIFY(!progress.empty());
    // Progress counts the bytes kept from before the pause: the first report already lies beyond
    // 300000, and the last one is the whole length, not the 700000 that came this time.
    QVERIFY(progress.front().totalWritten > 300000);
    QCOMPARE(progress.back().totalWritten, 1000000);
    QVERIFY(workFiles().isEmpty());
}

// The server answers the range request with 200 and the whole body. The 250000 bytes on disk then
// have to be dropped; added to, they would make a file of 250000 + 600000 = 850000 bytes.
void tst_DownloadSession::resumeAfterRangeIgnoredRestartsFromZero()
{
    const std::string content = makeContent(600000, 4);
    m_server->setFile("ignore.bin", content, "\"i-1\"");
    m_server->setStall("ignore.bin", 250000);
    auto task = start(u"ignore.bin"_s, u"ignore.bin"_s);
    const auto data = m_fixture.cancelForResumeData(task, 250000);
    QVERIFY(data);

    TestHttpsServer::Fault ignore;
    ignore.ignoreRange = true;
    m_server->setFault("ignore.bin", ignore);
    m_server->clearHits();
    auto resumed = resumeFrom(*data, u"ignore.bin"_s, u"ignore.bin"_s);
    QVERIFY(waitDone(resumed));
    QVERIFY(!delegate().completion(resumed.get())->error);
    const auto finish = delegate().finish(resumed.get());
    // The size is compared on its own first, because a failing QCOMPARE prints both numbers, which
    // tells a body added to the old bytes from one that is merely wrong.
    QCOMPARE(finish->content.size(), qsizetype(content.size()));
    QVERIFY(finish->content == bytesOf(content));
    QCOMPARE(m_server->hits().at(0).status, 200);
}

// The file is replaced between pause and resume. The request carries the old tag "v1" in If-Range
// while the server now has "v2", so it answers 200 with the whole new file. Keeping the 200000 old
// bytes would join the pieces of two different files.
void tst_DownloadSession::resumeAfterFileChangedLoadsNewFile()
{
    const std::string before = makeContent(500000, 5);
    const std::string after = makeContent(450000, 6);
    m_server->setFile("change.bin", before, "\"v1\"");
    m_server->setStall("change.bin", 200000);
    auto task = start(u"change.bin"_s, u"change.bin"_s);
    const auto data = m_fixture.cancelForResumeData(task, 200000);
    QVERIFY(data);

    m_server->setFile("change.bin", after, "\"v2\"", "Thu, 22 Oct 2015 07:28:00 GMT");
    // setFile() leaves the fault as it is, so the stall has to be cleared separately or the new
    // file would stop at 200000 bytes as well.
    m_server->clearFault("change.bin");
    m_server->clearHits();
    auto resumed = resumeFrom(*data, u"change.bin"_s, u"change.bin"_s);
    QVERIFY(waitDone(resumed));
    QVERIFY(!delegate().completion(resumed.get())->error);
    QVERIFY(delegate().finish(resumed.get())->content == bytesOf(after));
    const auto hits = m_server->hits();
    QCOMPARE(hits.at(0).ifRange, std::string("\"v1\""));
    QCOMPARE(hits.at(0).status, 200);
    // The expected total is that of the new file, 450000, not the 500000 of the one the resume
    // data was made from.
    QCOMPARE(delegate().progress(resumed.get()).back().totalExpected, qint64(after.size()));
}

// In each row the engine asks for bytes=100000- of a file of 400000 bytes. contentRange is what
// the server claims to send in return, and startsOver tells whether the engine must drop the
// partial and ask again.
void tst_DownloadSession::inconsistentRangeAnswerStartsOver_data()
{
    QTest::addColumn<QString>("contentRange");
    QTest::addColumn<bool>("startsOver");
    QTest::newRow("wrong start") << u"bytes 1000-399999/400000"_s << true;
    QTest::newRow("other total") << u"bytes 100000-399999/500000"_s << true;
    // Only a known total that differs means another file; the validator matched.
    QTest::newRow("no total") << u"bytes 100000-399999/*"_s << false;
    QTest::newRow("garbage") << u"pages 1-2"_s << true;
}

void tst_DownloadSession::inconsistentRangeAnswerStartsOver()
{
    QFETCH(QString, contentRange);
    QFETCH(bool, startsOver);
    const std::string content = makeContent(400000, 7);
    // to_string() turns the tag's first letter into its number: "wrong start" gives range-119.bin,
    // "other total" gives range-111.bin. The first letters of the four rows differ, so each row
    // has a file of its own.
    const std::string name = "range-" + std::to_string(QTest::currentDataTag()[0]) + ".bin";
    m_server->setFile(name, content, "\"r-1\"");
    m_server->setStall(name, 100000);
    auto task = start(QString::fromStdString(name), QString::fromStdString(name));
    const auto data = m_fixture.cancelForResumeData(task, 100000);
    QVERIFY(data);

    // The first answer's range is off; the fresh start gets the whole file.
    TestHttpsServer::Fault lie;
    lie.contentRange = contentRange.toStdString();
    // The false range is sent on a 206 alone. The fault can therefore stay set: a fresh start is
    // answered with 200 and does not meet it.
    m_server->setFault(name, lie);
    m_server->clearHits();
    const QString resumeProblem = resumeToEnd(*data, QString::fromStdString(name), content);
    QVERIFY2(resumeProblem.isEmpty(), qPrintable(resumeProblem));
    const auto hits = m_server->hits();
    // Without a total the range still fits the request, so one answer completes the partial.
    if (!startsOver) {
        QCOMPARE(hits.size(), size_t(1));
        QCOMPARE(hits[0].status, 206);
        return;
    }
    QCOMPARE(hits.size(), size_t(2));
    // The second request has no Range, which asks for the whole file from its first byte.
    QCOMPARE(hits[1].range, std::string());
    QCOMPARE(hits[1].status, 200);
}

void tst_DownloadSession::errorStatusIsAFailure_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("withPartial");
    QTest::newRow("500, fresh") << 500 << false;
    QTest::newRow("404, fresh") << 404 << false;
    QTest::newRow("503, on resume") << 503 << true;
    QTest::newRow("403, on resume") << 403 << true;
}

// An error status on a fresh start leaves no files and no resume data. On a resume the 120000
// bytes already loaded have to survive it, and the completion hands back data with which a later
// attempt can go on.
void tst_DownloadSession::errorStatusIsAFailure()
{
    QFETCH(int, status);
    QFETCH(bool, withPartial);
    const std::string content = makeContent(300000, 8);
    m_server->setFile("status.bin", content, "\"s-1\"");
    std::optional<QByteArray> data;
    std::shared_ptr<DownloadTask> first; // alive, so no later task can take its address
    if (withPartial) {
        m_server->setStall("status.bin", 120000);
        first = start(u"status.bin"_s, u"status.bin"_s);
        data = m_fixture.cancelForResumeData(first, 120000);
        QVERIFY(data);
    }
    TestHttpsServer::Fault failing;
    failing.status = status;
    m_server->setFault("status.bin", failing);
    auto task = data ? resumeFrom(*data, u"status.bin"_s, u"status.bin"_s) : start(u"status.bin"_s, u"status.bin"_s);
    QVERIFY(waitDone(task));
    const auto completion = delegate().completion(task.get());
    QVERIFY(completion->error);
    QCOMPARE(completion->error->kind, DownloadError::Kind::HttpStatus);
    QCOMPARE(completion->error->httpStatus, status);
    QVERIFY(!delegate().finish(task.get()));
    QCOMPARE(completion->error->resumeData.has_value(), withPartial);
    if (!withPartial) {
        // A fresh start that was refused must not leave an empty partial or a journal for the next
        // start to find.
        QVERIFY(workFiles().isEmpty());
        return;
    }
    // The error body never reaches the partial file: the same resume data still works.
    const auto again = ResumeData::decode(*completion->error->resumeData);
    QVERIFY(again);
    QCOMPARE(again->bytesOnDisk, 120000);
    m_server->clearFault("status.bin");
    const QString resumeProblem = resumeToEnd(*completion->error->resumeData, u"status.bin"_s, content);
    QVERIFY2(resumeProblem.isEmpty(), qPrintable(resumeProblem));
}

// The connection closes after 180000 of the 500000 bytes announced. That is an error, but the
// bytes received are still good: the next attempt has to fetch only 500000 - 180000 = 320000.
void tst_DownloadSession::shortBodyFailsWithResumeData()
{
    const std::string content = makeContent(500000, 9);
    m_server->setFile("short.bin", content, "\"sh-1\"");
    TestHttpsServer::Fault drop;
    drop.dropAfter = 180000;
    m_server->setFault("short.bin", drop);
    auto task = start(u"short.bin"_s, u"short.bin"_s);
    QVERIFY(waitDone(task));
    const auto completion = delegate().completion(task.get());
    QVERIFY(completion->error);
    QCOMPARE(completion->error->kind, DownloadError::Kind::ShortBody);
    QVERIFY(!delegate().finish(task.get()));
    QVERIFY(completion->error->resumeData);
    // The bytes that came before the connection closed have all reached the file by the time the
    // error is reported.
    QCOMPARE(ResumeData::decode(*completion->error->resumeData)->bytesOnDisk, 180000);

    m_server->clearFault("short.bin");
    m_server->clearHits();
    const QString resumeProblem = resumeToEnd(*completion->error->resumeData, u"short.bin"_s, content);
    QVERIFY2(resumeProblem.isEmpty(), qPrintable(resumeProblem));
    QCOMPARE(m_server->hits().at(0).bytesSent, 320000);
}

void tst_DownloadSession::idleTimeoutFailsWithResumeData()
{
    // The settings are handed over when a session is created, so a shorter time-out takes a new
    // session. One second keeps the wait for the stalled body short.
    m_fixture.reopenSession([](DownloadSessionConfiguration &configuration) { configuration.idleTimeoutSeconds = 1; });
    const std::string content = makeContent(400000, 10);
    m_server->setFile("idle.bin", content, "\"id-1\"");
    m_server->setStall("idle.bin", 150000);
    auto task = start(u"idle.bin"_s, u"idle.bin"_s);
    QVERIFY(waitDone(task));
    const auto completion = delegate().completion(task.get());
    QVERIFY(completion->error);
    QCOMPARE(completion->error->kind, DownloadError::Kind::TimedOut);
    QVERIFY(completion->error->resumeData);
    // The time-out costs no progress: the count is exactly where the server stopped.
    QCOMPARE(ResumeData::decode(*completion->error->resumeData)->bytesOnDisk, 150000);
}

// cancel() gives the download up, unlike a pause: the task ends with the same kind of error,
// Cancelled, but without resume data, and its files are removed.
void tst_DownloadSession::cancelRemovesThePartial()
{
    const std::string content = makeContent(400000, 11);
    m_server->setFile("cancel.bin", content, "\"ca-1\"");
    m_server->setStall("cancel.bin", 100000);
    auto task = start(u"cancel.bin"_s, u"cancel.bin"_s);
    QVERIFY(waitBytes(task, 100000));
    // The journal has to be there before the cancel. Otherwise the empty folder at the end might
    // only mean that it had not been written yet.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(journalOf(u"cancel.bin"_s)); }, 10000));
    task->cancel();
    QVERIFY(waitDone(task));
    const auto completion = delegate().completion(task.get());
    QVERIFY(completion->error);
    QCOMPARE(completion->error->kind, DownloadError::Kind::Cancelled);
    QVERIFY(!completion->error->resumeData);
    // Checked without polling: the files are gone by the time the completion is reported.
    QVERIFY(workFiles().isEmpty());
    // Producing resume data from a finished task hands back nothing.
    QVERIFY(!pauseEnded(task));
    QCOMPARE(delegate().completions(task.get()), 1);
}

// The partial already holds all 100000 bytes. The resume asks for what follows byte 99999, which
// does not exist, and the server answers 416. As the resume data gives the same number as total
// length, the task finishes with the file it has instead of failing.
void tst_DownloadSession::wholePartialFinishesOn416()
{
    const std::string content = makeContent(100000, 12);
    m_server->setFile("whole.bin", content, "\"w-1\"");
    const PartialStore store(m_fixture.workDirectory());
    // The test writes the partial itself, so the folder has to exist whether or not the session
    // has made it.
    QVERIFY(store.ensureDirectory(nullptr));
    const QString name = PartialStore::partialNameFor(u"whole.bin"_s);
    QFile partial(store.partialPath(name));
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.write(bytesOf(content));
    // Closing writes out what QFile still buffers; the task must find the partial at its full
    // length.
    partial.close();
    ResumeData data;
    data.url = fileUrl(u"whole.bin"_s);
    data.partialName = name;
    data.bytesOnDisk = qint64(content.size());
    data.totalLength = qint64(content.size());
    data.etag = "\"w-1\"";
    auto task = resumeFrom(data.encode(), u"whole.bin"_s, u"whole.bin"_s);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate().completion(task.get())->error);
    QVERIFY(delegate().finish(task.get())->content == bytesOf(content));
    QCOMPARE(m_server->hits().at(0).status, 416);
}

void tst_DownloadSession::foreignResumeDataIsRejected()
{
    // Resume data whose partial file lies outside the folder is not used: the start is fresh.
    const QString outside = QDir(m_fixture.folder()).filePath(u"victim.txt"_s);
    QFile victim(outside);
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("precious");
    victim.close();
    ResumeData data;
    data.url = fileUrl(u"foreign.bin"_s);
    data.partialName = u"../victim.txt"_s;
    // The length of "precious", so that the count fits the file outside and only the name speaks
    // against the data.
    data.bytesOnDisk = 8;
    data.etag = "\"f-1\"";
    QVERIFY(!ResumeData::decode(data.encode()));
    QVERIFY(!ResumeData::decode(QByteArrayLiteral("not resume data")));
    // Nor may the folder it names be any folder but a partial folder.
    ResumeData elsewhere = data;
    elsewhere.partialName = PartialStore::partialNameFor(u"foreign.bin"_s);
    // Only the partial's name differs from the data refused above, so it was the name that made
    // decode() refuse it.
    QVERIFY(ResumeData::decode(elsewhere.encode()));
    // Three folders to be refused: one with another name, one that arrives at the right name only
    // by way of "x/..", and a relative path.
    for (const QString &folder :
         {m_fixture.folder(), QDir(m_fixture.folder()).filePath(u"x/../.torvane-partial"_s), u".torvane-partial"_s}) {
        elsewhere.folder = folder;
        QVERIFY2(!ResumeData::decode(elsewhere.encode()), qPrintable(folder));
    }
    elsewhere.folder = QDir(m_fixture.folder()).filePath(u".torvane-partial"_s);
    // An absolute path without detours that ends in the partial folder's name is accepted and
    // comes back unchanged.
    QCOMPARE(ResumeData::decode(elsewhere.encode())->folder, elsewhere.folder);

    const std::string content = makeContent(50000, 13);
    m_server->setFile("foreign.bin", content, "\"f-1\"");
    auto task = resumeFrom(data.encode(), u"foreign.bin"_s, u"foreign.bin"_s);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate().completion(task.get())->error);
    QVERIFY(delegate().finish(task.get())->content == bytesOf(content));
    // No Range was sent, so the 8 bytes that the data claimed were not counted as progress.
    QCOMPARE(m_server->hits().at(0).range, std::string());
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("precious"));

    // Unreadable resume data and no address to fall back on: a clear failure.
    auto lost = m_fixture.start(m_fixture.session().downloadTaskWithResumeData(QByteArrayLiteral("garbage")),
                                u"lost"_s);
    QVERIFY(waitDone(lost));
    QVERIFY(delegate().completion(lost.get())->error);
    QCOMPARE(delegate().completion(lost.get())->error->kind, DownloadError::Kind::Transport);
}

// The resume data counts 200000 bytes, but the file is cut to 150000 before it is used. The file's
// real size has to win: going on from 200000 would leave a gap of 50000 bytes in the result.
void tst_DownloadSession::resumeDataCountsOnlyBytesOnDisk()
{
    const std::string content = makeContent(400000, 14);
    m_server->setFile("disk.bin", content, "\"d-1\"");
    m_server->setStall("disk.bin", 200000);
    auto task = start(u"disk.bin"_s, u"disk.bin"_s);
    const auto data = m_fixture.cancelForResumeData(task, 200000);
    QVERIFY(data);
    // Lose the tail of the partial file: the resume asks for what is really missing.
    const PartialStore store(m_fixture.workDirectory());
    QVERIFY(QFile::resize(store.partialPath(PartialStore::partialNameFor(u"disk.bin"_s)), 150000));
    m_server->clearFault("disk.bin");
    m_server->clearHits();
    const QString resumeProblem = resumeToEnd(*data, u"disk.bin"_s, content);
    QVERIFY2(resumeProblem.isEmpty(), qPrintable(resumeProblem));
    QCOMPARE(m_server->hits().at(0).range, std::string("bytes=150000-"));
}

void tst_DownloadSession::journalContinuesInANewSession()
{
    const std::string content = makeContent(700000, 15);
    m_server->setFile("journal.bin", content, "\"j-1\"");
    m_server->setStall("journal.bin", 333333);
    auto task = start(u"journal.bin"_s, u"journal.bin"_s);
    QVERIFY(waitBytes(task, 333333));
    // The session goes away with the transfer running (no pause, no resume data).
    m_fixture.endSession();
    // Ending the session ends the task as well, yet the delegate hears nothing of it: this is not
    // reported as a failure or a cancel.
    QCOMPARE(task->state(), DownloadTask::State::Completed);
    QVERIFY(!delegate().completion(task.get()));
    QVERIFY(QFile::exists(journalOf(u"journal.bin"_s)));

    m_server->clearFault("journal.bin");
    m_server->clearHits();
    m_fixture.reopenSession();
    // A plain start without resume data; the same description is what leads the new session to the
    // journal and the partial.
    auto again = start(u"journal.bin"_s, u"journal.bin"_s);
    QVERIFY(waitDone(again));
    QVERIFY(!delegate().completion(again.get())->error);
    QVERIFY(delegate().finish(again.get())->content == bytesOf(content));
    const auto hits = m_server->hits();
    // The count in the journal is the last byte received before the session ended, so nothing is
    // loaded twice.
    QCOMPARE(hits.at(0).range, std::string("bytes=333333-"));
    QCOMPARE(hits.at(0).ifRange, std::string("\"j-1\""));
    QVERIFY(workFiles().isEmpty());
}

// Like the test before, but the process that loads the file is killed and cannot end its session.
// What the next start finds is what the child had put into the journal while it ran.
void tst_DownloadSession::journalSurvivesAKill()
{
    const std::string content = makeContent(900000, 16);
    m_server->setFile("killed.bin", content, "\"k-1\"");
    m_server->setStall("killed.bin", 444444);

    QProcess child;
    // The child gets its orders through the environment. Beginning with a copy of this process's
    // own keeps what the child needs to reach the server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TST_CHILD_MODE"_s, u"kill"_s);
    environment.insert(u"TST_CHILD_URL"_s, fileUrl(u"killed.bin"_s).toString());
    environment.insert(u"TST_CHILD_WORK"_s, m_fixture.workDirectory());
    environment.insert(u"TST_CHILD_DESCRIPTION"_s, u"killed.bin"_s);
    // The same number as the stall above. The body stops there, so the journal settles on exactly
    // this count and the child, which waits for it, can report READY.
    environment.insert(u"TST_CHILD_BYTES"_s, u"444444"_s);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("READY"); }, 30000));
    child.kill();
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished());

    m_server->clearFault("killed.bin");
    m_server->clearHits();
    // The session of this process has started no task until now, so it did not work in the folder
    // while the child did.
    auto task = start(u"killed.bin"_s, u"killed.bin"_s);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate().completion(task.get())->error);
    QVERIFY(delegate().finish(task.get())->content == bytesOf(content));
    const auto hits = m_server->hits();
    QCOMPARE(hits.at(0).range, std::string("bytes=444444-"));
    QCOMPARE(hits.at(0).status, 206);
}

// The limit plays the part of a full disk: the file needs 2097152 bytes and only 500000 may be
// written, so a write has to fail on the way. What was written before counts as progress and is
// used once there is room again.
void tst_DownloadSession::writeErrorIsAFileSystemFailure()
{
    const std::string content = makeContent(2 * 1024 * 1024, 17);
    m_server->setFile("full.bin", content, "\"full-1\"");
    FileSizeLimit fullDisk(500000);
    QVERIFY(fullDisk.isSet());
    auto task = start(u"full.bin"_s, u"full.bin"_s);
    // Checked only after lift(), because a failing QVERIFY leaves the function at once, with the
    // limit still set.
    const bool done = waitDone(task);
    fullDisk.lift();
    QVERIFY(done);
    const auto completion = delegate().completion(task.get());
    QVERIFY(completion->error);
    QCOMPARE(completion->error->kind, DownloadError::Kind::FileSystem);
    QVERIFY(completion->error->resumeData);
    const auto data = ResumeData::decode(*completion->error->resumeData);
    QVERIFY(data);
    // A range and not a fixed number, since it is open how much was written before the write that
    // failed.
    QVERIFY(data->bytesOnDisk > 0);
    QVERIFY(data->bytesOnDisk <= 500000);

    const QString resumeProblem = resumeToEnd(*completion->error->resumeData, u"full.bin"_s, content);
    QVERIFY2(resumeProblem.isEmpty(), qPrintable(resumeProblem));
}

// Tests the store alone, without a task. A record counting 1000 bytes is written, then one
// counting 2000 that meets a limit of 16 bytes. The failed write has to be reported, and it must
// not spoil the record already there.
void tst_DownloadSession::journalKeptWhenTheDiskIsFull()
{
    QVERIFY(QDir().mkpath(m_fixture.workDirectory()));
    const PartialStore store(m_fixture.workDirectory());
    ResumeData data;
    data.url = fileUrl(u"journal.bin"_s);
    data.partialName = PartialStore::partialNameFor(u"journal.bin"_s);
    data.bytesOnDisk = 1000;
    data.totalLength = 5000;
    data.etag = "\"j-1\"";
    QVERIFY(store.writeJournal(data));
    // The new journal cannot be written whole.
    FileSizeLimit fullDisk(16);
    QVERIFY(fullDisk.isSet());
    ResumeData later = data;
    later.bytesOnDisk = 2000;
    const bool written = store.writeJournal(later);
    fullDisk.lift();
    QVERIFY(!written);
    // The journal of the last write that succeeded is still there, whole.
    const auto kept = store.readJournal(data.partialName);
    QVERIFY(kept);
    QCOMPARE(kept->bytesOnDisk, qint64(1000));
    QCOMPARE(kept->etag, data.etag);
}

void tst_DownloadSession::tornJournalRecordFallsBackToThePrevious_data()
{
    // "torn" expects 2000 just as "whole" does: its third record, for 2500, is broken and must
    // count for nothing.
    QTest::addColumn<QString>("journal");
    QTest::addColumn<qint64>("resumedFrom");
    QTest::newRow("two whole records: the newer") << u"whole"_s << qint64(2000);
    QTest::newRow("the newest torn: the one before") << u"torn"_s << qint64(2000);
    QTest::newRow("a journal of the old form") << u"old"_s << qint64(1500);
}

// Writes a partial of 3000 correct bytes and a journal in one of three forms. No record agrees
// with the file's size, so the offset in the request shows which one was used: 1500 for the old
// form, 2000 for the other two. Going by the file alone would give 3000.
void tst_DownloadSession::tornJournalRecordFallsBackToThePrevious()
{
    QFETCH(QString, journal);
    QFETCH(qint64, resumedFrom);
    const std::string content = makeContent(5000, 31);
    m_server->setFile("torn.bin", content, "\"t-1\"");
    QVERIFY(QDir().mkpath(m_fixture.workDirectory()));
    const PartialStore store(m_fixture.workDirectory());
    ResumeData data;
    data.url = fileUrl(u"torn.bin"_s);
    data.partialName = PartialStore::partialNameFor(u"torn.bin"_s);
    data.totalLength = 5000;
    data.etag = "\"t-1\"";
    // More bytes in the file than any record counts: the start cuts them off.
    QVERIFY(TestFiles::write(store.partialPath(data.partialName), bytesOf(content.substr(0, 3000))));
    // In the old form the encoded data is the whole file, with no slots and no record around it.
    if (journal == u"old"_s) {
        data.bytesOnDisk = 1500;
        QVERIFY(TestFiles::write(store.journalPath(data.partialName), data.encode()));
    } else {
        data.bytesOnDisk = 1000;
        QVERIFY(store.writeJournal(data));
        data.bytesOnDisk = 2000;
        QVERIFY(store.writeJournal(data));
    }
    if (journal == u"torn"_s) {
        // The third record's write stopped after its first bytes, as a crash leaves it.
        // (Another address, so that what is left of the slot differs from the new record's tail.)
        data.bytesOnDisk = 2500;
        data.url = fileUrl(u"torn.bin"_s, u"sig="_s + QString(300, u'x'));
        // Numbered 3 because writeJournal() was called twice above; the number also decides the
        // slot.
        const QByteArray third = JournalRecord::encode(data.encode(), 3);
        QFile file(store.journalPath(data.partialName));
        // ReadWrite keeps the present content. WriteOnly would empty the file on opening, and with
        // it the record that has to be found again.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The slots are of equal size, so a record begins at its slot's number times SlotSize.
        QVERIFY(file.seek(JournalRecord::slotFor(3) * JournalRecord::SlotSize));
        QCOMPARE(file.write(third.first(512)), qint64(512));
    }
    // The store is asked before a task runs, which tells a journal read wrongly from a request
    // made wrongly.
    QCOMPARE(store.readJournal(data.partialName)->bytesOnDisk, resumedFrom);

    auto task = start(u"torn.bin"_s, u"torn.bin"_s);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate().completion(task.get())->error);
    QVERIFY(delegate().finish(task.get())->content == bytesOf(content));
    QCOMPARE(m_server->hits().at(0).range, "bytes=" + std::to_string(resumedFrom) + "-");
}

void tst_DownloadSession::killedMidBodyResumesFromBytesInTheFile_data()
{
    QTest::addColumn<int>("signalNumber");
    // SIGKILL cannot be caught. SIGTERM could be, but childMain() sets no handler for it.
    QTest::newRow("kill -9") << int(SIGKILL);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// Here the body is still flowing when the child dies, so the journal's count is not known
// beforehand and is read from the disk. It may be lower than the size of the partial but not
// higher: a resume from a count beyond the file's end would leave a gap.
void tst_DownloadSession::killedMidBodyResumesFromBytesInTheFile()
{
    QFETCH(int, signalNumber);
    const std::string content = makeContent(6 << 20, 34);
    m_server->setFile("flowing.bin", content, "\"f-1\"");
    TestHttpsServer::Fault slow;
    // At 2000000 bytes a second the 6291456 bytes take about 3 s. The child reports after its
    // first 1048576, about half a second in, so plenty of the body is still to come.
    slow.bytesPerSecond = 2000000;
    m_server->setFault("flowing.bin", slow);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TST_CHILD_MODE"_s, u"flow"_s);
    environment.insert(u"TST_CHILD_URL"_s, fileUrl(u"flowing.bin"_s).toString());
    environment.insert(u"TST_CHILD_WORK"_s, m_fixture.workDirectory());
    environment.insert(u"TST_CHILD_DESCRIPTION"_s, u"flowing.bin"_s);
    environment.insert(u"TST_CHILD_BYTES"_s, QString::number(1 << 20));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // Killed while the body still comes and the writer holds bytes not yet in the file.
    QVERIFY(QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("READY"); }, 30000));
    QCOMPARE(::kill(pid_t(child.processId()), signalNumber), 0);
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished());

    const PartialStore store(m_fixture.workDirectory());
    const QString name = PartialStore::partialNameFor(u"flowing.bin"_s);
    const auto journal = store.readJournal(name);
    QVERIFY(journal);
    const QByteArray onDisk = TestFiles::read(store.partialPath(name));
    QVERIFY(journal->bytesOnDisk >= 1 << 20);
    QVERIFY2(
        journal->bytesOnDisk <= onDisk.size(),
        qPrintable(u"the journal counts %1 bytes, the file has %2"_s.arg(journal->bytesOnDisk).arg(onDisk.size())));
    // Enough bytes are not enough, they must be the right ones. The size check above has to come
    // first, since first() may not be asked for more than the array holds.
    QVERIFY(onDisk.first(journal->bytesOnDisk) == bytesOf(content.substr(0, size_t(journal->bytesOnDisk))));

    m_server->clearFault("flowing.bin");
    m_server->clearHits();
    auto task = start(u"flowing.bin"_s, u"flowing.bin"_s);
    QVERIFY(waitDone(task));
    QVERIFY(!delegate().completion(task.get())->error);
    QVERIFY(delegate().finish(task.get())->content == bytesOf(content));
    // The start goes on from the journal's count, even when the file holds more bytes than that.
    QCOMPARE(m_server->hits().at(0).range, "bytes=" + std::to_string(journal->bytesOnDisk) + "-");
}

// When the missing part cannot be reserved, the task has to fail with ENOSPC and leave the partial
// as it was. The resume data it returns then works as soon as there is room.
void tst_DownloadSession::noRoomForTheRestKeepsThePartial()
{
    ScratchFilesystem disk(8 << 20);
    if (!disk.isMounted())
        QSKIP(qPrintable(u"no filesystem of its own: "_s + disk.problem()));
    const QString work = disk.path() + u"/work"_s;
    // The fixture has already opened a session on its temporary folder; only a new session moves
    // to the small disk.
    m_fixture.reopenSession([&](DownloadSessionConfiguration &c) { c.workDirectory = work; });
    const std::string content = makeContent(4 << 20, 32);
    m_server->setFile("room.bin", content, "\"r-1\"");
    QVERIFY(QDir().mkpath(work));
    const PartialStore store(work);
    ResumeData data;
    data.url = fileUrl(u"room.bin"_s);
    data.partialName = PartialStore::partialNameFor(u"room.bin"_s);
    data.bytesOnDisk = 1 << 20;
    data.totalLength = 4 << 20;
    data.etag = "\"r-1\"";
    // A correct first quarter of the file. It is compared again after the failure, so any change
    // to the partial would show.
    const QByteArray kept = bytesOf(content.substr(0, 1 << 20));
    QVERIFY(TestFiles::write(store.partialPath(data.partialName), kept));
    // 1 MiB free, 3 MiB to come.
    QVERIFY(disk.fillUpTo(1 << 20));

    auto task = resumeFrom(data.encode(), u"room.bin"_s, u"room.bin"_s);
    QVERIFY(waitDone(task));
    const auto completion = delegate().completion(task.get());
    QVERIFY(completion->error);
    QCOMPARE(completion->error->kind, DownloadError::Kind::FileSystem);
    QVERIFY(completion->error->noRoom);
    QCOMPARE(completion->error->errorNumber, ENOSPC);
    QVERIFY(completion->error->resumeData);
    QCOMPARE(ResumeData::decode(*completion->error->resumeData)->bytesOnDisk, qint64(1 << 20));
    QVERIFY(TestFiles::read(store.partialPath(data.partialName)) == kept);
    // What the refused reservation took went back (the journal took a little).
    QVERIFY(disk.freeBytes() >= (1 << 20) - (128 << 10));

    disk.releaseFiller();
    const QString resumeProblem = resumeToEnd(*completion->error->resumeData, u"room.bin"_s, content);
    QVERIFY2(resumeProblem.isEmpty(), qPrintable(resumeProblem));
    // The disk object is destroyed when this function returns, before cleanup() closes the
    // fixture, so the session working on it has to end here.
    m_fixture.endSession();
}

// The space for the whole file is taken when the download begins and stays with the partial over a
// pause. Without that, other files could use it up in the meantime and the resume would fail.
void tst_DownloadSession::pausedPartialKeepsItsReservation()
{
    ScratchFilesystem disk(8 << 20);
    if (!disk.isMounted())
        QSKIP(qPrintable(u"no filesystem of its own: "_s + disk.problem()));
    const QString work = disk.path() + u"/work"_s;
    m_fixture.reopenSession([&](DownloadSessionConfiguration &c) { c.workDirectory = work; });
    const std::string content = makeContent(4 << 20, 35);
    m_server->setFile("held.bin", content, "\"h-1\"");
    m_server->setStall("held.bin", 1 << 20);
    auto task = start(u"held.bin"_s, u"held.bin"_s);
    const auto data = m_fixture.cancelForResumeData(task, 1 << 20);
    QVERIFY(data);
    const QString partial = PartialStore(work).partialPath(PartialStore::partialNameFor(u"held.bin"_s));
    // The word struct is needed, because the function stat() hides the type of the same name.
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(partial).constData(), &st), 0);
    QCOMPARE(qint64(st.st_size), qint64(1 << 20));
    // st_size gives the length written so far, st_blocks the space taken, in units of 512 bytes. A
    // file of 4 MiB needs 4194304 / 512 = 8192 of them, although its length is still 1 MiB.
    QVERIFY(qint64(st.st_blocks) * 512 >= qint64(4 << 20));

    // Far less left on the disk than the 3 MiB to come: held by the partial, they still fit.
    QVERIFY(disk.fillUpTo(64 << 10));
    m_server->clearFault("held.bin");
    const QString resumeProblem = resumeToEnd(*data, u"held.bin"_s, content);
    QVERIFY2(resumeProblem.isEmpty(), qPrintable(resumeProblem));
    // Ends here and not in cleanup(), as the disk goes away with this function.
    m_fixture.endSession();
}

// The disk stands still while the server keeps offering bytes. The transfer has to wait for it
// without failing, and go on in the same answer once the disk takes writes again.
void tst_DownloadSession::writerBehindHoldsTheTransferUntilTheDiskTakesMore()
{
    ScratchFilesystem disk(64 << 20);
    if (!disk.isMounted())
        QSKIP(qPrintable(u"no filesystem of its own: "_s + disk.problem()));
    const QString work = disk.path() + u"/work"_s;
    m_fixture.reopenSession([&](DownloadSessionConfiguration &c) {
        c.workDirectory = work;
        // Longer than the stall before the freeze lasts (until the journal's next write).
        c.idleTimeoutSeconds = 2;
    });
    const std::string content = makeContent(24 << 20, 33);
    m_server->setFile("behind.bin", content, "\"b-1\"");
    m_server->setStall("behind.bin", 65536);
    auto task = start(u"behind.bin"_s, u"behind.bin"_s);
    QVERIFY(waitBytes(task, 65536));
    // Once the journal counts them, nothing more is written while the disk is frozen but by the
    // writer: the engine's thread never waits for it.
    const PartialStore store(work);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const auto journal = store.readJournal(PartialStore::partialNameFor(u"behind.bin"_s));
            return journal && journal->bytesOnDisk == 65536;
        },
        10000));
    QVERIFY(disk.freeze());
    m_server->clearFault("behind.bin");
    // Longer than two idle time-outs: the transfer is held for the disk, which counts for no limit.
    QTest::qWait(5000);
    const auto early = delegate().completion(task.get());
    // A completion at this point would mean that the wait for the disk was taken for a silent
    // server.
    QVERIFY2(!early, early && early->error ? qPrintable(early->error->description) : "ended");
    QCOMPARE(task->state(), DownloadTask::State::Running);
    // The count must not move while the disk is frozen, although the server has been free to send
    // for 5 s.
    QCOMPARE(task->countOfBytesReceived(), qint64(65536));
    QVERIFY(disk.thaw());
    QVERIFY(waitDone(task));
    QVERIFY(!delegate().completion(task.get())->error);
    QVERIFY(delegate().finish(task.get())->content == bytesOf(content));
    // One request in all: the transfer was held, not broken off and asked for again.
    QCOMPARE(m_server->hits().size(), size_t(1));
    // The session must be gone before the disk is, which ends with this function.
    m_fixture.endSession();
}

// Two tasks whose description leads to the same partial name run side by side. Both have to finish
// with the full content, so they must not write into one file, and neither may remove what the
// other still needs.
void tst_DownloadSession::sameDescriptionTwiceAtOnce()
{
    const std::string content = makeContent(300000, 18);
    m_server->setFile("twice.bin", content, "\"t-1\"");
    TestHttpsServer::Fault slow;
    // 300000 bytes at 3000000 a second take about 0.1 s, which gives the second task time to start
    // while the first is still loading.
    slow.bytesPerSecond = 3000000;
    m_server->setFault("twice.bin", slow);
    auto first = start(u"twice.bin"_s, u"twice.bin"_s);
    auto second = start(u"twice.bin"_s, u"twice.bin"_s);
    QVERIFY(waitDone(first));
    QVERIFY(waitDone(second));
    QVERIFY(!delegate().completion(first.get())->error);
    QVERIFY(!delegate().completion(second.get())->error);
    QVERIFY(delegate().finish(first.get())->content == bytesOf(content));
    QVERIFY(delegate().finish(second.get())->content == bytesOf(content));
    QVERIFY(workFiles().isEmpty());
}

// Descriptions that are trouble as a file name: nothing at all, names that mean a folder, paths
// that lead elsewhere, percent signs as escapes use them, and letters outside ASCII.
void tst_DownloadSession::oddDescriptionsStayInsideTheFolder_data()
{
    QTest::addColumn<QString>("description");
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << u"."_s;
    QTest::newRow("dot dot") << u".."_s;
    QTest::newRow("slash") << u"../../escape"_s;
    QTest::newRow("absolute") << u"/tmp/escape"_s;
    QTest::newRow("percent") << u"100%25 done%s"_s;
    QTest::newRow("korean") << u"파일 이름.zip"_s;
}

// Whatever the description, the partial has to lie in the work folder under the name that
// partialNameFor() gives, and discardPartial() has to find it again by the same description.
void tst_DownloadSession::oddDescriptionsStayInsideTheFolder()
{
    QFETCH(QString, description);
    const QString name = PartialStore::partialNameFor(description);
    QVERIFY(PartialStore::isValidPartialName(name));
    QVERIFY(PartialStore::isValidPartialName(PartialStore::uniquePartialNameFor(description)));
    const std::string content = makeContent(120000, 19);
    m_server->setFile("odd.bin", content, "\"o-1\"");
    m_server->setStall("odd.bin", 60000);
    auto task = start(u"odd.bin"_s, description);
    const auto data = m_fixture.cancelForResumeData(task, 60000);
    QVERIFY(data);
    const QStringList files = workFiles();
    QVERIFY2(files.contains(name), qPrintable(files.join(u' ')));
    // The work folder is the only entry beside which a stray file could lie here, so one written a
    // level too high would show up in this list.
    QCOMPARE(QDir(m_fixture.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"partials"_s});
    m_fixture.session().discardPartial(description);
    // The files need not be gone when discardPartial() returns, so the folder is polled.
    QVERIFY(QTest::qWaitFor([&] { return workFiles().isEmpty(); }, 10000));
}

// One task runs into a stall and another is never resumed: both count as unfinished. After the
// first is cancelled, only the suspended one may be listed.
void tst_DownloadSession::getAllTasksListsUnfinishedTasks()
{
    const std::string content = makeContent(200000, 20);
    m_server->setFile("list.bin", content, "\"l-1\"");
    m_server->setStall("list.bin", 50000);
    auto running = start(u"list.bin"_s, u"running"_s);
    HttpRequest request;
    request.url = fileUrl(u"list.bin"_s);
    // Taken from the session directly, because the fixture's start() would resume it.
    auto suspended = m_fixture.session().downloadTask(request);
    QCOMPARE(suspended->state(), DownloadTask::State::Suspended);
    QCOMPARE(running->state(), DownloadTask::State::Running);

    // Both are shared with the callback, which may run on another thread and after this function
    // has returned. The flag is set after the list is filled, so once it reads true the list can
    // be read without a lock.
    auto listed = std::make_shared<std::vector<std::shared_ptr<DownloadTask>>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    m_fixture.session().getAllTasks([listed, answered](std::vector<std::shared_ptr<DownloadTask>> tasks) {
        *listed = std::move(tasks);
        *answered = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return answered->load(); }, 10000));
    QCOMPARE(listed->size(), size_t(2));
    // Emptied, so that the first answer cannot pass for the second.
    listed->clear();

    QVERIFY(waitBytes(running, 50000));
    running->cancel();
    QVERIFY(waitDone(running));
    *answered = false;
    m_fixture.session().getAllTasks([listed, answered](std::vector<std::shared_ptr<DownloadTask>> tasks) {
        *listed = std::move(tasks);
        *answered = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return answered->load(); }, 10000));
    QCOMPARE(listed->size(), size_t(1));
    QCOMPARE(listed->front().get(), suspended.get());
}

void tst_DownloadSession::discardPartialRemovesFiles()
{
    const std::string content = makeContent(300000, 21);
    m_server->setFile("discard.bin", content, "\"dc-1\"");
    m_server->setStall("discard.bin", 100000);
    auto task = start(u"discard.bin"_s, u"discard.bin"_s);
    QVERIFY(m_fixture.cancelForResumeData(task, 100000));
    // There must be files to remove, or the empty folder at the end would prove nothing.
    QVERIFY(!workFiles().isEmpty());
    // Names a download that does not exist; this must not hinder the real removal that follows.
    m_fixture.session().discardPartial(u"another"_s);
    m_fixture.session().discardPartial(u"discard.bin"_s);
    QVERIFY(QTest::qWaitFor([&] { return workFiles().isEmpty(); }, 10000));
}

// The child quits with two requests open, a stalled body and an unanswered API call. It has to end
// by itself with exit code 0, without waiting for either, and leave a journal from which a later
// run can go on.
void tst_DownloadSession::shutdownWithTransfersInFlightEndsPromptly()
{
    const std::string content = makeContent(600000, 22);
    m_server->setFile("quit.bin", content, "\"q-1\"");
    m_server->setStall("quit.bin", 222222);
    // Held for 120000 ms, twice the 60000 ms that the child is given to end.
    m_server->setApi("/api/stalled", 200, "{}", 120000);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TST_CHILD_MODE"_s, u"quit"_s);
    environment.insert(u"TST_CHILD_URL"_s, fileUrl(u"quit.bin"_s).toString());
    environment.insert(u"TST_CHILD_API"_s, m_server->url(u"/api/stalled"_s).toString());
    environment.insert(u"TST_CHILD_WORK"_s, m_fixture.workDirectory());
    environment.insert(u"TST_CHILD_DESCRIPTION"_s, u"quit.bin"_s);
    environment.insert(u"TST_CHILD_BYTES"_s, u"222222"_s);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // Collected over the polls, because a single read may bring only part of the word.
    QByteArray output;
    QVERIFY(QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("QUITTING");
        },
        30000));
    // The stalled body (held until its fault is cleared) and the API call (held 120 s) would keep
    // a quit that waits for them running well past this limit.
    // (It may have ended while the output was read: waitForFinished is false for that.)
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(60000));
    // Tells an orderly end from a crash on the way out, for which the exit code alone would mean
    // nothing.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // The progress is kept for the next run.
    const PartialStore store(m_fixture.workDirectory());
    const auto journal = store.readJournal(PartialStore::partialNameFor(u"quit.bin"_s));
    QVERIFY(journal);
    QCOMPARE(journal->bytesOnDisk, 222222);
}

namespace {
// The child side of the kill and quit tests: one download (and, for quit, one API call) into
// the given folder; prints READY once the journal holds the expected byte count.
class NullDelegate : public DownloadSessionDelegate
{
public:
    // The child is judged by its journal and the way it ends, so the calls are not recorded.
    void didWriteData(DownloadTask &, qint64, qint64, qint64) override {}
    void didFinishDownloading(DownloadTask &, const QString &) override {}
    void didComplete(DownloadTask &, const std::optional<DownloadError> &) override {}
};

// Starts the download and then looks at the journal every 20 ms through a store of its own,
// because what matters is what a later process would find on disk, not what the task reports. In
// the modes "kill" and "flow" it then stays in the event loop until a signal ends it; otherwise it
// quits with its requests still open.
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = qEnvironmentVariable("TST_CHILD_MODE");
    DownloadSessionConfiguration configuration;
    configuration.workDirectory = qEnvironmentVariable("TST_CHILD_WORK");
    const QString description = qEnvironmentVariable("TST_CHILD_DESCRIPTION");
    const qint64 bytes = qEnvironmentVariable("TST_CHILD_BYTES").toLongLong();
    NullDelegate delegate;
    // Kept until the application object is gone, as a window's manager might be.
    static std::shared_ptr<DownloadSession> session = DownloadSession::create(configuration, &delegate);
    HttpRequest request;
    request.url = QUrl(qEnvironmentVariable("TST_CHILD_URL"));
    auto task = session->downloadTask(request);
    task->setTaskDescription(description);
    task->resume();
    // Set by the quit test alone. The answer is of no interest: the call is there to be open when
    // the application quits.
    if (qEnvironmentVariableIsSet("TST_CHILD_API")) {
        HttpRequest call;
        call.url = QUrl(qEnvironmentVariable("TST_CHILD_API"));
        HttpClient::send(call, &app, [](const HttpResponse &) {});
    }
    const PartialStore store(configuration.workDirectory);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        // A missing journal is no error, it has just not been written yet, and the next tick looks
        // again. The exact count that the other modes ask for is reached because their stalled
        // body stops there.
        const auto journal = store.readJournal(PartialStore::partialNameFor(description));
        // "flow": at least that many, the body still coming.
        if (!journal || (mode == u"flow"_s ? journal->bytesOnDisk < bytes : journal->bytesOnDisk != bytes))
            return;
        // Stopped first, so that the word is printed once and the journal is not read any more.
        timer.stop();
        if (mode == u"kill"_s || mode == u"flow"_s) {
            std::fputs("READY\n", stdout);
            // Output to a pipe is kept in a buffer; without the flush the parent could wait in
            // vain for a word that never left the child.
            std::fflush(stdout);
            return; // waits to be killed
        }
        std::fputs("QUITTING\n", stdout);
        std::fflush(stdout);
        app.quit();
    });
    timer.start(20);
    const int rc = app.exec();
    // The session is static while the delegate is a local of this function. Left alone, the
    // session would outlive the delegate it was given.
    session.reset();
    return rc;
}
}

int main(int argc, char **argv)
{
    // Looked at before the application object is made, because childMain() makes its own and a
    // process may have only one.
    if (qEnvironmentVariableIsSet("TST_CHILD_MODE"))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    tst_DownloadSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloadsession.moc"
