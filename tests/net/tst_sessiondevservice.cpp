/*
 * Runs transfers through a download session and judges them by what the delegate recorded for the
 * task, what the service logged of the requests and, in some tests, what lies on disk. One service
 * lasts for the whole run, while the fixture is opened and closed around a test or data row; a
 * fault set in the service would therefore outlast its test, and cleanup() clears it. The usual
 * path is to set a fault by command, start a task at an address from fileUrl(), wait with
 * waitDone() and then read the delegate. Tests of resuming get their resume data from pauseAt() or
 * from the error of a failed task.
 */
#include "net/DownloadSession.h"
#include "net/ResumeData.h"

#include "DevService.h"
#include "SessionFixture.h"
#include "StdoutCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace Qt::StringLiterals;
// The kind is a column type in boundsOfABody_data(), and test data goes through Qt's meta-type
// system.
Q_DECLARE_METATYPE(DownloadError::Kind)

// The download session against the simulated service: signed, short-lived file addresses and
// its fault modes, driven over its standard input.
class tst_SessionDevService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around a test function, and once per row where it has a
    // _data() function.
    void init();
    void cleanup();

    void freshDownload();
    void resumeAtAFreshAddress();
    void resumeAtTheExpiredAddressFailsKeepingThePartial();
    void faultsBetweenPauseAndResume_data();
    void faultsBetweenPauseAndResume();
    void errorStatus();
    void droppedBodyThenResume();
    void bodyWithoutLength();
    void boundsOfABody_data();
    void boundsOfABody();
    void partialFolderSwappedMidTransfer();
    void downloadFolderRemovedMidTransfer_data();
    void downloadFolderRemovedMidTransfer();

private:
    // Starts a download, stops it once `bytes` have arrived and returns its resume data, or
    // nothing if the service refuses the command. The stall stays set in the service, so a caller
    // clears it before resuming.
    std::optional<QByteArray> pauseAt(const QString &file, qint64 bytes);

    // Declared before the fixture and so destroyed after it: the service is still there while the
    // fixture's session goes down.
    DevService m_service;
    SessionFixture m_fixture;
};

void tst_SessionDevService::initTestCase()
{
    // Requests to the local service must go direct, even where the environment names a proxy.
    qputenv("no_proxy", "127.0.0.1,localhost");
    QVERIFY(m_service.start());
    m_service.applyToEnvironment();
}

void tst_SessionDevService::init()
{
    QVERIFY(m_fixture.open());
    // waitForRequest() looks in the logged requests; a match left by an earlier test would let a
    // later one pass wrongly.
    m_service.clearRequests();
}

void tst_SessionDevService::cleanup()
{
    QString why;
    QVERIFY2(m_fixture.close(&why), qPrintable(why));
    for (const char *file : {"alpha.bin", "beta.bin", "gamma.bin"})
        QVERIFY(m_service.command(u"fault %1 clear"_s.arg(QLatin1StringView(file))));
}

std::optional<QByteArray> tst_SessionDevService::pauseAt(const QString &file, qint64 bytes)
{
    // The body stops after exactly this many bytes, so the cancel below meets a known count and
    // the tests can name the range of the next request.
    if (!m_service.command(u"fault %1 stall-after %2"_s.arg(file).arg(bytes)))
        return std::nullopt;
    return m_fixture.cancelForResumeData(m_fixture.start(m_service.fileUrl(file), file), bytes);
}

void tst_SessionDevService::freshDownload()
{
    auto task = m_fixture.start(m_service.fileUrl(u"gamma.bin"_s), u"gamma.bin"_s);
    // A failed QVERIFY returns from the test, so completion() and finish() are dereferenced below
    // only once the task is done.
    QVERIFY(m_fixture.waitDone(task));
    QVERIFY(!m_fixture.delegate().completion(task.get())->error);
    // Bodies are compared with QVERIFY rather than QCOMPARE, which would try to print binary data
    // on a mismatch.
    QVERIFY(m_fixture.delegate().finish(task.get())->content == m_service.expectedBody(u"gamma.bin"_s));
    QCOMPARE(m_fixture.delegate().progress(task.get()).back().totalExpected, m_service.fileSize(u"gamma.bin"_s));
}

void tst_SessionDevService::resumeAtAFreshAddress()
{
    const auto data = pauseAt(u"gamma.bin"_s, 1000000);
    QVERIFY(data);
    QVERIFY(m_service.command(u"fault gamma.bin clear"_s));
    QVERIFY(m_service.command(u"expire-tokens"_s)); // the first address is dead now
    m_service.clearRequests();
    auto task = m_fixture.resume(*data, m_service.fileUrl(u"gamma.bin"_s), u"gamma.bin"_s);
    QVERIFY(m_fixture.waitDone(task));
    QVERIFY(!m_fixture.delegate().completion(task.get())->error);
    QVERIFY(m_fixture.delegate().finish(task.get())->content == m_service.expectedBody(u"gamma.bin"_s));
    // The first 1000000 bytes are in the partial already, so a 206 answer that sends just this
    // remainder shows that nothing was fetched twice.
    const qint64 rest = m_service.fileSize(u"gamma.bin"_s) - 1000000;
    // The space after the dash is part of the match: the range is open-ended, and one with a last
    // byte would not fit.
    QVERIFY(m_service.waitForRequest(u"range=bytes=1000000- "_s));
    QVERIFY(m_service.waitForRequest(u"sent=%1 status=206"_s.arg(rest)));
}

void tst_SessionDevService::resumeAtTheExpiredAddressFailsKeepingThePartial()
{
    const auto data = pauseAt(u"beta.bin"_s, 300000);
    QVERIFY(data);
    QVERIFY(m_service.command(u"fault beta.bin clear"_s));
    QVERIFY(m_service.command(u"expire-tokens"_s));
    auto stale = m_fixture.resume(*data, {}, u"beta.bin"_s); // the stored, expired address
    QVERIFY(m_fixture.waitDone(stale));
    const auto error = m_fixture.delegate().completion(stale.get())->error;
    QVERIFY(error);
    QCOMPARE(error->kind, DownloadError::Kind::HttpStatus);
    QCOMPARE(error->httpStatus, 403);
    QVERIFY(error->resumeData);
    // The refused request neither added to the partial nor cut it: the count is still the one
    // pauseAt() stopped at.
    QCOMPARE(ResumeData::decode(*error->resumeData)->bytesOnDisk, 300000);

    // Resumes from the data that came with the error, not from the first data, to show that a
    // failed resume can itself be resumed.
    auto task = m_fixture.resume(*error->resumeData, m_service.fileUrl(u"beta.bin"_s), u"beta.bin"_s);
    QVERIFY(m_fixture.waitDone(task));
    QVERIFY(!m_fixture.delegate().completion(task.get())->error);
    QVERIFY(m_fixture.delegate().finish(task.get())->content == m_service.expectedBody(u"beta.bin"_s));
}

void tst_SessionDevService::faultsBetweenPauseAndResume_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("expectedRequest");
    // Both rows end in a 200 with the whole file, though the client asks for a range: it has to
    // drop its kept 400000 bytes and begin again.
    QTest::newRow("range ignored") << u"ignore-range"_s << u"status=200"_s;
    QTest::newRow("file changed") << u"change"_s << u"status=200"_s;
}

void tst_SessionDevService::faultsBetweenPauseAndResume()
{
    QFETCH(QString, fault);
    QFETCH(QString, expectedRequest);
    const auto data = pauseAt(u"beta.bin"_s, 400000);
    QVERIFY(data);
    // Removes the stall left by pauseAt() before the row's own fault is set.
    QVERIFY(m_service.command(u"fault beta.bin clear"_s));
    QVERIFY(m_service.command(u"fault beta.bin "_s + fault));
    m_service.clearRequests();
    auto task = m_fixture.resume(*data, m_service.fileUrl(u"beta.bin"_s), u"beta.bin"_s);
    QVERIFY(m_fixture.waitDone(task));
    QVERIFY(!m_fixture.delegate().completion(task.get())->error);
    const QByteArray body = m_fixture.delegate().finish(task.get())->content;
    // Had the full body been appended to the kept part, the size would be 400000 too large; this
    // check shows that as numbers before the contents are compared.
    QCOMPARE(body.size(), m_service.fileSize(u"beta.bin"_s));
    QVERIFY(body == m_service.expectedBody(u"beta.bin"_s));
    QVERIFY(m_service.waitForRequest(u"range=bytes=400000- "_s));
    QVERIFY(m_service.waitForRequest(expectedRequest));
}

void tst_SessionDevService::errorStatus()
{
    QVERIFY(m_service.command(u"fault alpha.bin status 500"_s));
    auto task = m_fixture.start(m_service.fileUrl(u"alpha.bin"_s), u"alpha.bin"_s);
    QVERIFY(m_fixture.waitDone(task));
    const auto error = m_fixture.delegate().completion(task.get())->error;
    QVERIFY(error);
    QCOMPARE(error->kind, DownloadError::Kind::HttpStatus);
    QCOMPARE(error->httpStatus, 500);
    // Unlike the 403 in the resume test, this failure meets a fresh download with no bytes kept,
    // so there is nothing to resume from.
    QVERIFY(!error->resumeData);
    QVERIFY(!m_fixture.delegate().finish(task.get()));
}

void tst_SessionDevService::droppedBodyThenResume()
{
    // With "once" the fault is spent on the first request, and the resume below gets its body
    // whole without a clear in between.
    QVERIFY(m_service.command(u"fault beta.bin drop-after 200000 once"_s));
    auto task = m_fixture.start(m_service.fileUrl(u"beta.bin"_s), u"beta.bin"_s);
    QVERIFY(m_fixture.waitDone(task));
    const auto error = m_fixture.delegate().completion(task.get())->error;
    QVERIFY(error);
    QCOMPARE(error->kind, DownloadError::Kind::ShortBody);
    QVERIFY(error->resumeData);
    QVERIFY(!m_fixture.delegate().finish(task.get()));
    auto resumed = m_fixture.resume(*error->resumeData, m_service.fileUrl(u"beta.bin"_s), u"beta.bin"_s);
    QVERIFY(m_fixture.waitDone(resumed));
    QVERIFY(!m_fixture.delegate().completion(resumed.get())->error);
    QVERIFY(m_fixture.delegate().finish(resumed.get())->content == m_service.expectedBody(u"beta.bin"_s));
    // The first request was a whole-file one, so a 206 in the log can only come from the resume.
    QVERIFY(m_service.waitForRequest(u"status=206"_s));
}

void tst_SessionDevService::bodyWithoutLength()
{
    QVERIFY(m_service.command(u"fault beta.bin no-length"_s));
    auto task = m_fixture.start(m_service.fileUrl(u"beta.bin"_s), u"beta.bin"_s);
    QVERIFY(m_fixture.waitDone(task));
    QVERIFY(!m_fixture.delegate().completion(task.get())->error);
    QVERIFY(m_fixture.delegate().finish(task.get())->content == m_service.expectedBody(u"beta.bin"_s));
    // -1 stands for an unknown total; freshDownload() checks the same field against the real size.
    QCOMPARE(m_fixture.delegate().progress(task.get()).back().totalExpected, qint64(-1));
}

void tst_SessionDevService::boundsOfABody_data()
{
    // reserve: "free" = the free space less 64 MiB as bytes, "share" = the same as a share of
    // the disk, "huge" = more than is free. listSize: the file list's size given with the task.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reserve");
    QTest::addColumn<bool>("listSize");
    // 60 seconds keeps the speed limit out of the rows about size; 2 lets the trickling row reach
    // it quickly.
    QTest::addColumn<int>("lowSpeedSeconds");
    QTest::addColumn<DownloadError::Kind>("stopped"); // Cancelled: finished whole
    QTest::newRow("endless body stops at the reserve in bytes")
        << u"endless"_s << u"free"_s << false << 60 << DownloadError::Kind::DiskLow;
    QTest::newRow("endless body stops at the reserve as a share of the disk")
        << u"endless"_s << u"share"_s << false << 60 << DownloadError::Kind::DiskLow;
    // The "huge" reserve is more than the disk has free, so a transfer held to it could not
    // finish. The two rows that use it pass only if a known size, from the response or from the
    // list, takes the reserve's place.
    QTest::newRow("a known length is bounded by itself")
        << u"clear"_s << u"huge"_s << false << 60 << DownloadError::Kind::Cancelled;
    QTest::newRow("no length but the list's size bounds it")
        << u"no-length"_s << u"huge"_s << true << 60 << DownloadError::Kind::Cancelled;
    QTest::newRow("a trickling body is too slow")
        << u"trickle 200"_s << u"free"_s << false << 2 << DownloadError::Kind::TooSlow;
}

void tst_SessionDevService::boundsOfABody()
{
    QFETCH(QString, fault);
    QFETCH(QString, reserve);
    QFETCH(bool, listSize);
    QFETCH(int, lowSpeedSeconds);
    QFETCH(DownloadError::Kind, stopped);
    const QString file = u"beta.bin"_s;
    struct statvfs disk
    {
    };
    QCOMPARE(::statvfs(QFile::encodeName(m_fixture.folder()).constData(), &disk), 0);
    // f_blocks and f_bavail count units of f_frsize, not of f_bsize; f_bavail is what unprivileged
    // users may still take.
    const qint64 total = qint64(disk.f_blocks) * qint64(disk.f_frsize);
    const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    constexpr qint64 margin = 64 * 1024 * 1024;
    // Above 128 MiB free, the reserve of free less 64 MiB is itself more than 64 MiB, and the
    // endless body has its 64 MiB to fill.
    QVERIFY2(free > 2 * margin, "too little free space for the test");
    // The bounds belong to the session's configuration, so the session is reopened with them
    // before the task is made.
    m_fixture.reopenSession([&](DownloadSessionConfiguration &configuration) {
        TransferBounds &bounds = configuration.bounds;
        bounds.lowSpeedSeconds = lowSpeedSeconds;
        // With 1000 MiB free of 4000 MiB, "free" reserves 936 MiB and "huge" 5000 MiB, while
        // "share" gives 0 here and 23.4 percent below. One of the two limits is always 0, so a row
        // tests a single one.
        bounds.diskReserveBytes = reserve == u"free"_s ? free - margin : reserve == u"huge"_s ? free + total : 0;
        bounds.diskReservePercent = reserve == u"share"_s ? double(free - margin) * 100.0 / double(total) : 0.0;
    });
    // In the "clear" row this sets no fault at all: the command becomes "fault beta.bin clear".
    QVERIFY(m_service.command(u"fault %1 %2"_s.arg(file, fault)));
    HttpRequest request;
    request.url = m_service.fileUrl(file);
    DownloadTaskOptions options;
    // 0 means that the list gave no size.
    options.expectedSize = listSize ? m_service.fileSize(file) : 0;
    auto task = m_fixture.start(m_fixture.session().downloadTask(request, options), file);
    QVERIFY(m_fixture.waitDone(task));
    const auto error = m_fixture.delegate().completion(task.get())->error;
    if (stopped == DownloadError::Kind::Cancelled) {
        QVERIFY2(!error, error ? qPrintable(error->description) : "");
        QVERIFY(m_fixture.delegate().finish(task.get())->content == m_service.expectedBody(file));
        return;
    }
    QVERIFY(error);
    QCOMPARE(error->kind, stopped);
    QVERIFY(!m_fixture.delegate().finish(task.get()));
    // The bytes so far are kept for a later start.
    QVERIFY(error->resumeData);
    const std::optional<ResumeData> kept = ResumeData::decode(*error->resumeData);
    QVERIFY(kept);
    QVERIFY(kept->bytesOnDisk > 0);
    // Other programs change the free space meanwhile: the bound is loose, but far below endless.
    QVERIFY2(kept->bytesOnDisk <= 4 * margin, qPrintable(QString::number(kept->bytesOnDisk)));
    // A resume asks for the range that starts at bytesOnDisk, so the count must equal the
    // partial's real size.
    QCOMPARE(QFileInfo(m_fixture.workDirectory() + u'/' + kept->partialName).size(), kept->bytesOnDisk);
}

// The partial folder is held open from the start: swapped for a link to another folder while
// the body arrives, the journal (which holds the signed address) still goes where it was, never
// into the other folder; journals are the user's own (0600).
void tst_SessionDevService::partialFolderSwappedMidTransfer()
{
    const QString file = u"beta.bin"_s;
    const QString downloads = m_fixture.folder() + u"/downloads"_s;
    const QString partials = downloads + u"/.torvane-partial"_s;
    const QString moved = downloads + u"/.moved-away"_s;
    const QString foreign = m_fixture.folder() + u"/foreign"_s;
    QVERIFY(QDir().mkpath(foreign));
    // The stall holds the body still while the folders are swapped; the throttle then spreads the
    // rest out, so that journal records are written while the test watches.
    QVERIFY(m_service.command(u"fault %1 stall-after 300000"_s.arg(file)));
    QVERIFY(m_service.command(u"fault %1 throttle 300000"_s.arg(file)));
    HttpRequest request;
    request.url = m_service.fileUrl(file);
    DownloadTaskOptions options;
    options.partialFolder = partials;
    auto task = m_fixture.start(m_fixture.session().downloadTask(request, options), file);
    QVERIFY(m_fixture.waitBytes(task, 300000));
    // A rename leaves an open folder descriptor on the same folder, whereas a lookup by path would
    // now follow the link into `foreign`.
    QVERIFY(QDir().rename(partials, moved));
    QVERIFY(QFile::link(foreign, partials));
    const auto journals = [](const QString &folder) {
        return QDir(folder).entryList({u"*.journal"_s}, QDir::Files | QDir::Hidden);
    };
    // The journal is written in place, record after record: a record written after the swap
    // changes the file that went with the folder.
    const auto contentOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QVERIFY(QTest::qWaitFor([&] { return !journals(moved).isEmpty(); }, 30000));
    const QString journal = moved + u'/' + journals(moved).value(0);
    // Read before the stall is lifted, so a difference seen later comes from a write made after
    // the swap.
    const QByteArray before = contentOf(journal);
    QVERIFY(m_service.command(u"fault %1 clear"_s.arg(file))); // the rest, throttled still
    QVERIFY(QTest::qWaitFor([&] { return contentOf(journal) != before; }, 30000));
    struct stat st
    {
    };
    // lstat does not follow links, so the mode is that of the journal entry itself; the mask drops
    // the file type and keeps the permission bits.
    QCOMPARE(::lstat(QFile::encodeName(journal).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QVERIFY(m_fixture.waitDone(task));
    // Checked after the task is done, when no late write can follow. The filters count hidden and
    // system entries too, which a plain isEmpty() would overlook.
    QVERIFY(QDir(foreign).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// A download folder removed while its body arrives is noticed at once (the partial has no link
// left), made again, and the body fetched again from zero, once, with one line and no error;
// one that cannot be made again ends the task with an error that names it.
void tst_SessionDevService::downloadFolderRemovedMidTransfer_data()
{
    QTest::addColumn<bool>("blocked"); // a file takes the place of the folder's parent
    QTest::newRow("made again, fetched again") << false;
    QTest::newRow("cannot be made again") << true;
}

void tst_SessionDevService::downloadFolderRemovedMidTransfer()
{
    QFETCH(bool, blocked);
    const QString file = u"beta.bin"_s;
    const QString parent = m_fixture.folder() + u"/home"_s;
    const QString downloads = parent + u"/downloads"_s;
    // The stall is never cleared here, so the first body cannot end by itself: the task gets on
    // only by noticing the lost folder. "once" lets the second fetch run through.
    QVERIFY(m_service.command(u"fault %1 stall-after 300000 once"_s.arg(file)));
    HttpRequest request;
    request.url = m_service.fileUrl(file);
    DownloadTaskOptions options;
    options.partialFolder = downloads + u"/.torvane-partial"_s;
    // Set up before the task starts, so that the line about the removed folder is caught wherever
    // it falls.
    StdoutCapture output;
    auto task = m_fixture.start(m_fixture.session().downloadTask(request, options), file);
    QVERIFY(m_fixture.waitBytes(task, 300000));
    // Forgets the first fetch, so the request matched at the end is the second one.
    m_service.clearRequests();
    if (blocked) {
        // In one step, so the client never finds the parent missing: a file takes its place,
        // then the folder that was there goes.
        const QString blocker = m_fixture.folder() + u"/blocker"_s;
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // RENAME_EXCHANGE needs both names to exist, hence the empty file made first. Afterwards
        // `blocker` names the old folder tree and `parent` names the file.
        QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(blocker).constData(), AT_FDCWD,
                             QFile::encodeName(parent).constData(), RENAME_EXCHANGE),
                 0);
        // The transfer thread may make its journal in there meanwhile: a removal that meets a
        // new name tries again.
        QTRY_VERIFY(QDir(blocker).removeRecursively());
    } else {
        // Only the download folder goes; its parent stays, so it can be made again.
        QTRY_VERIFY(QDir(downloads).removeRecursively());
    }
    QVERIFY(m_fixture.waitDone(task));
    const auto error = m_fixture.delegate().completion(task.get())->error;
    if (blocked) {
        QVERIFY(error);
        QCOMPARE(error->kind, DownloadError::Kind::FolderLost);
        // Making "home/downloads" fails with ENOTDIR because "home" is now a file.
        QCOMPARE(error->errorNumber, ENOTDIR);
        QVERIFY2(error->description.contains(downloads), qPrintable(error->description));
        // The partial went with the folder, so there are no bytes to resume from.
        QVERIFY(!error->resumeData);
        return;
    }
    QVERIFY2(!error, error ? qPrintable(error->description) : "");
    QVERIFY(m_fixture.delegate().finish(task.get())->content == m_service.expectedBody(file));
    // The dashes stand for absent Range and If-Range headers: the second fetch asks for the whole
    // file and does not try to continue at 300000.
    QVERIFY(m_service.waitForRequest(u"range=- if-range=- sent=%1 status=200"_s.arg(m_service.fileSize(file))));
    QCOMPARE(output.lines().filter(u"was removed during the transfer"_s).size(), 1);
}

QTEST_GUILESS_MAIN(tst_SessionDevService)
#include "tst_sessiondevservice.moc"
