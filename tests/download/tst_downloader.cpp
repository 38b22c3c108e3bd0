// ZubDownloader against the simulated service on 127.0.0.1: fresh downloads, pause and resume,
// and the service's fault modes. The REQUEST lines of the service tell what went over the wire.
#include "DevService.h"
#include "download/ResumeStore.h"
#include "RecordingDelegate.h"
#include "SpawnedProcess.h"
#include "StdoutCapture.h"
#include "download/FileUtility.h"
#include "download/ZubDownloader.h"
#include "net/PartialStore.h"
#include "platform/SearchPaths.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 MiB = 1024 * 1024;

// One file the service offers. The cases compare lengths with size, and the fault is in force from
// the first request until a case clears it by command.
struct CatalogEntry
{
    const char *name;
    qint64 size;
    const char *fault; // applied at start; empty for none
};

// Every case has a file of its own, so that faults never leak from one case into another.
const CatalogEntry catalog[] = {
    {"fresh.bin", 6 * MiB + 123, ""},
    {"pause.bin", 8 * MiB, "throttle 2097152"},
    {"drop.bin", 4 * MiB + 7, "drop-after 1048576"},
    {"ignore.bin", 8 * MiB, "throttle 2097152"},
    {"change.bin", 8 * MiB, "throttle 2097152"},
    {"status.bin", 1 * MiB, "status 500"},
    {"busy.bin", 1 * MiB, "status 503"},
    {"kill.bin", 12 * MiB, "throttle 2097152"},
    {"stall.bin", 3 * MiB, "stall-after 262144"},
    {"nolength.bin", 3 * MiB + 5, "no-length"},
    {"twice.bin", 2 * MiB, "throttle 2097152"},
    {"ended.bin", 64 * 1024, ""},
    {"teardown.bin", 8 * MiB, "throttle 1048576"},
    {"cancelall.bin", 8 * MiB, "throttle 2097152"},
    {"moved.bin", 8 * MiB, "throttle 2097152"},
    {"legacy.bin", 8 * MiB, "throttle 2097152"},
    {"checked.bin", 256 * 1024, ""},
    {"cut.bin", 3 * MiB, "end-after 1048576"},
    {"smaller.bin", 1 * MiB, "length 524288"},
    {"zero.bin", 64 * 1024, "length 0"},
    {"listed.bin", 1 * MiB, ""},
    {"longer.bin", 1 * MiB, "no-length"},
    {"exact.bin", 1 * MiB + 1, "no-length"},
    {"novalid.bin", 8 * MiB, "throttle 2097152"},
    {"weak.bin", 8 * MiB, "throttle 2097152"},
    {"ifrange.bin", 8 * MiB, "throttle 2097152"},
    {"datevalid.bin", 8 * MiB, "throttle 2097152"},
    {"locked.bin", 12 * MiB, "throttle 2097152"},
};

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A file that cannot be opened gives an empty result, which equals no digest, so a comparison with
// a real digest fails instead of passing by accident.
QByteArray fileSha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// One request as the service logged it: the range asked for, the answer's status and the body
// bytes that were sent.
struct WireRequest
{
    QString range; // "-" when none
    qint64 sent = -1;
    int status = 0;
};

// The service's REQUEST lines for one file, in order.
QList<WireRequest> fileRequests(const DevService &dev, const QString &name)
{
    // The expressions are static because waitForWire() calls this function again and again while
    // it polls. The leading white space keeps a field from matching at the end of a longer field
    // name.
    static const QRegularExpression range(u"\\srange=(\\S+)"_s);
    static const QRegularExpression sent(u"\\ssent=(\\d+)"_s);
    static const QRegularExpression status(u"\\sstatus=(\\d+)"_s);
    QList<WireRequest> result;
    const QStringList lines = dev.requests();
    for (const QString &line : lines) {
        // The slash before the name and the space after it make the match exact, so a name that
        // merely ends or begins like this one is not counted.
        if (!line.contains(u"/files/"_s) || !line.contains(u'/' + name + u' '))
            continue;
        WireRequest r;
        r.range = range.match(line).captured(1);
        // A line without the field gives an empty capture, which converts to 0.
        r.sent = sent.match(line).captured(1).toLongLong();
        r.status = status.match(line).captured(1).toInt();
        result.append(r);
    }
    return result;
}

// The raw log lines of one file, used as the message when a check on its requests fails.
QString requestLines(const DevService &dev, const QString &name)
{
    return dev.requests().filter(u'/' + name + u' ').join(u'\n');
}

// A file's requests once `count` of them were logged (a cut-off request may be logged after the
// one that replaced it), split into those without a Range and the one resume with a Range.
struct Wire
{
    QList<WireRequest> fresh;
    QList<WireRequest> ranged;
    bool complete = false;
    // With no ranged request, value(0) gives a default WireRequest with an empty range, sent -1
    // and status 0. The callers' checks then fail without reading past the end of the list.
    WireRequest resumed() const { return ranged.value(0); }
};

// Waits up to 10 seconds but does not fail by itself: the callers look at complete. The list is
// read once more after the wait, so a request too many also leaves complete false, which catches
// an unwanted retry.
Wire waitForWire(const DevService &dev, const QString &name, qsizetype count)
{
    Wire wire;
    (void)QTest::qWaitFor([&] { return fileRequests(dev, name).size() >= count; }, 10000);
    const QList<WireRequest> all = fileRequests(dev, name);
    for (const WireRequest &r : all)
        (r.range == u"-" ? wire.fresh : wire.ranged).append(r);
    wire.complete = all.size() == count && wire.ranged.size() == 1;
    return wire;
}

// A resume request that starts at the given byte: "bytes=N-".
qint64 rangeStart(const WireRequest &request)
{
    // The anchors accept only an open range. "bytes=1048576-" gives 1048576, while "-" for no
    // range, or a range with an end, gives -1.
    static const QRegularExpression re(u"^bytes=(\\d+)-$"_s);
    const QRegularExpressionMatch m = re.match(request.range);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// A file resumed once: its first transfer, then one 206 that sent the rest from where it began.
// Where it began, or -1 when the service logged anything else.
qint64 resumedOnceFrom(const DevService &dev, const QString &name, qint64 size)
{
    const Wire wire = waitForWire(dev, name, 2);
    const WireRequest resumed = wire.resumed();
    const qint64 from = rangeStart(resumed);
    // For drop.bin, which has 4 MiB + 7 bytes and is cut at 1 MiB, the resume asks for
    // bytes=1048576- and has to send exactly 3145735 bytes. Any other count gives -1, so bytes
    // fetched twice or left out do not pass.
    return wire.complete && resumed.status == 206 && resumed.sent == size - from ? from : -1;
}
}

// Lets a failure kind be a column of a data table.
Q_DECLARE_METATYPE(TransferFailure::Kind)

class TestDownloader : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order. The manager stands last so that it goes before the
    // delegate it reports to and before the service it may still be reading from.
    QTemporaryDir m_dir;
    DevService m_dev;
    RecordingDelegate m_delegate;
    std::unique_ptr<ZubDownloader> m_downloader;

    // Where a manager keeps partials and staged files when neither its options nor the start name
    // a folder.
    QString workDirectory() const { return SearchPaths::cachesDirectory() + u"/partials"_s; }

    // A name outside the catalogue gives -1, which no file's size can equal.
    static qint64 sizeOf(const char *name)
    {
        for (const CatalogEntry &e : catalog) {
            if (qstrcmp(e.name, name) == 0)
                return e.size;
        }
        return -1;
    }

    // The last progress report's bytes for an identifier, as the window stores them.
    qint64 lastWritten(const QString &id) const
    {
        // Stays -1 when no report came, so that it differs from a report of 0 bytes. Reports are
        // kept in order of arrival, so the last match is the newest.
        qint64 written = -1;
        const QList<RecordingDelegate::Progress> all = m_delegate.progress();
        for (const RecordingDelegate::Progress &p : all) {
            if (p.identifier == id)
                written = p.written;
        }
        return written;
    }

    // What the window does with a pause: keep the bytes written in the size map.
    void keepSizeEntry(const QString &id)
    {
        // The count comes from the recorded reports, so this has to run before m_delegate.clear().
        // Without a report no entry is written.
        const qint64 written = lastWritten(id);
        if (written >= 0)
            ResumeStore::setSavedSize(id, QString::number(written));
    }

    // Starts the file, pauses it once `bytes` are in and keeps its size entry, as the window
    // does; false when it did not pause.
    bool startAndPause(const QString &id, qint64 bytes, const QString &partialFolder = {}, qint64 announcedSize = 0)
    {
        // The byte count is a lower bound. The transfer runs on until the pause takes hold, so a
        // later resume may start well beyond it.
        m_downloader->startDownload(m_dev.fileUrl(id), id, partialFolder, announcedSize);
        if (!m_delegate.waitForProgress(id, bytes))
            return false;
        m_downloader->pauseDownload(id);
        // A file that finished before the pause reached it ends as "success" and gives false here.
        // That is why the files paused this way are throttled.
        if (finish(id).status != u"pause")
            return false;
        keepSizeEntry(id);
        return true;
    }

    // Starts the file again once the service's faults for it are gone; how it ended.
    RecordingDelegate::Status restartWithoutFaults(const QString &id, const QString &partialFolder = {},
                                                   qint64 announcedSize = 0)
    {
        // The list still holds the "pause" of the first transfer. Left there, finish() could take
        // it for the end of the new one.
        m_delegate.clear();
        // A refused command comes back as a status text of its own, so the caller's comparison
        // fails and prints the reason.
        if (!m_dev.command(u"fault %1 clear"_s.arg(id)))
            return {id, std::nullopt, u"<faults not cleared>"_s, std::nullopt};
        m_downloader->startDownload(m_dev.fileUrl(id), id, partialFolder, announcedSize);
        return finish(id);
    }

    // What the helper process reported. The output also takes the error text when the process did
    // not start, so a failing check can show it.
    struct HelperProgress
    {
        qint64 written = 0; // the last PROGRESS line's bytes
        QByteArray output;
    };

    // Starts the download helper, a process of its own, on the identifier in this test's work
    // folder and reads its PROGRESS lines until it has written `bytes` or has ended.
    HelperProgress startHelper(SpawnedProcess &helper, const QString &id, qint64 bytes) const
    {
        // The helper gets the same work folder and identifier as this process's manager would use,
        // so both meet at the same partial.
        helper.start(QString::fromUtf8(DOWNLOAD_HELPER_PATH), {m_dev.fileUrl(id).toString(), id, workDirectory()});
        HelperProgress progress;
        if (!helper.waitForStarted()) {
            progress.output = helper.errorString().toUtf8();
            return progress;
        }
        static const QRegularExpression line(u"PROGRESS (\\d+)"_s);
        // A helper that ends early also ends the loop. The caller then sees too small a count and
        // can print the output.
        while (progress.written < bytes && helper.state() == QProcess::Running) {
            helper.waitForReadyRead(1000);
            progress.output += helper.readAllStandardOutput();
            // The whole output is searched again in each round, because a read may end in the
            // middle of a line. A cut "PROGRESS 314" of "PROGRESS 3145728" is only too small, so
            // it cannot stop the loop early, and the next round corrects it.
            auto it = line.globalMatch(QString::fromUtf8(progress.output));
            while (it.hasNext())
                progress.written = it.next().captured(1).toLongLong();
        }
        return progress;
    }

    // Fetches the service's current body with curl: the reference for changed files.
    QByteArray curlSha256(const QUrl &url)
    {
        // The fetch is a request like any other in the service's log. A case that counts requests
        // has to add it, or call this after counting.
        const QString out = m_dir.filePath(u"curl-body"_s);
        SpawnedProcess curl;
        curl.start(u"curl"_s, {u"-sS"_s, u"--cacert"_s, m_dev.caFile(), u"-o"_s, out, url.toString()});
        // An empty result stands for a fetch that failed, timed out or crashed.
        if (!curl.waitForFinished(60000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
            return {};
        return fileSha256(out);
    }

    // Turns a timeout into a status text, so that callers can compare without testing an optional.
    // The location is then empty, which is why the cases check the status before they read
    // *location.
    RecordingDelegate::Status finish(const QString &id, int timeoutMs = 60000)
    {
        const std::optional<RecordingDelegate::Status> status = m_delegate.waitForStatus(id, timeoutMs);
        return status.value_or(RecordingDelegate::Status{id, std::nullopt, u"<timed out>"_s, std::nullopt});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QJsonArray files;
        // The index also sets the seed, so no two files share one: fresh.bin gets 1 and 7919,
        // pause.bin 2 and 15838.
        int index = 1;
        for (const CatalogEntry &e : catalog) {
            // JSON numbers are doubles. The sizes here lie far below 2^53, so they arrive exactly.
            QJsonObject file{{u"name"_s, QString::fromLatin1(e.name)},
                             {u"vf_idx"_s, QString::number(index)},
                             {u"size"_s, double(e.size)},
                             {u"seed"_s, index * 7919}};
            if (*e.fault)
                file.insert(u"faults"_s, QJsonArray{QString::fromLatin1(e.fault)});
            files.append(file);
            ++index;
        }
        const QJsonObject root{
            {u"purchases"_s,
             QJsonArray{QJsonObject{
                 {u"vm_idx"_s, u"1"_s}, {u"vv_idx"_s, u"2"_s}, {u"vv_title"_s, u"downloads"_s}, {u"files"_s, files}}}}};
        const QString catalogPath = m_dir.filePath(u"catalog.json"_s);
        QFile f(catalogPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(root).toJson());
        // Closing writes out what is still buffered, so the catalogue is complete on disk before
        // the service reads it.
        f.close();

        // The plain listener answers a TLS handshake with HTTP: a TLS failure on demand.
        QVERIFY(m_dev.start(catalogPath, {u"--http-port"_s, u"0"_s}));
        // Has to come before the resume folder is made and the manager is created, so that both
        // work under this environment.
        m_dev.applyToEnvironment();
        QVERIFY(QDir().mkpath(ResumeStore::folderPath()));
        // Bodies of unknown length here do not depend on the machine's free space: no disk reserve.
        ZubDownloader::Options options;
        options.bounds.diskReserveBytes = 0;
        options.bounds.diskReservePercent = 0.0;
        m_downloader = std::make_unique<ZubDownloader>(&m_delegate, options);
        // The cases build paths from workDirectory(). If the manager used another folder, the
        // checks that a file is absent would pass for the wrong reason.
        QCOMPARE(m_downloader->workDirectory(), workDirectory());
    }

    void cleanupTestCase()
    {
        // The capture has to be in place before the reset, since the line is printed while the
        // manager is destroyed.
        StdoutCapture out;
        m_downloader.reset();
        QVERIFY(out.lines().contains(u"class deinited!"_s));
    }

    // Some identifiers, such as fresh.bin and ended.bin, serve more than one case. An old status
    // left in the list could end the wait of the next one.
    void init() { m_delegate.clear(); }

    void freshDownloadIsByteIdentical()
    {
        const QString id = u"fresh.bin"_s;
        const QUrl url = m_dev.fileUrl(id);
        StdoutCapture out;
        m_downloader->startDownload(url, id);
        const RecordingDelegate::Status status = finish(id);
        QCOMPARE(status.status, u"success"_s);
        QVERIFY(status.location);
        QCOMPARE(*status.location, workDirectory() + u'/' + FileUtility::stagedFileName(id));
        QCOMPARE(QFileInfo(*status.location).size(), sizeOf("fresh.bin"));
        QCOMPARE(fileSha256(*status.location), sha256(m_dev.expectedBody(id)));

        static const QRegularExpression started(u"^Download started for: (.+)\\. - (\\d{14})$"_s);
        const QStringList lines = out.lines();
        QStringList startLines = lines.filter(started);
        QCOMPARE(startLines.size(), 1);
        QCOMPARE(started.match(startLines.first()).captured(1), url.toString(QUrl::FullyEncoded));
        QVERIFY(lines.contains(u"Download finished successfully for '"_s + url.toString(QUrl::FullyEncoded) + u"'."_s));
        // Reports, when there were any, carry the full length and never run backwards.
        qint64 previous = 0;
        for (const RecordingDelegate::Progress &p : m_delegate.progress()) {
            QCOMPARE(p.expected, sizeOf("fresh.bin"));
            QVERIFY(p.written >= previous);
            previous = p.written;
        }
        // One request with status 200: the file was fetched in one go, with no probe before it and
        // no retry.
        QCOMPARE(fileRequests(m_dev, id).size(), 1);
        QCOMPARE(fileRequests(m_dev, id).first().status, 200);
        QVERIFY(!QFileInfo::exists(ResumeStore::filePath(id)));
        // Nothing moves the staged file on in these tests, so each case removes its own. A later
        // case downloads fresh.bin again.
        QFile::remove(*status.location);
    }

    void pauseThenResumeSendsOnlyTheMissingBytes()
    {
        const QString id = u"pause.bin"_s;
        const qint64 size = sizeOf("pause.bin");
        m_downloader->startDownload(m_dev.fileUrl(id), id);
        // With 1 MiB reported before the pause, the resume may not start below that byte. The
        // check on the range further down relies on it.
        QVERIFY(m_delegate.waitForProgress(id, MiB));

        StdoutCapture out;
        m_downloader->pauseDownload(id);
        const RecordingDelegate::Status paused = finish(id);
        QCOMPARE(paused.status, u"pause"_s);
        QVERIFY(!paused.location);
        // A pause is reported like a failure, of kind Cancelled and with the resume data kept.
        // Only the status text and the kind tell it from an error.
        QVERIFY(paused.failure);
        QCOMPARE(paused.failure->kind, TransferFailure::Kind::Cancelled);
        QVERIFY(paused.failure->resumeDataKept);
        QVERIFY(out.lines().contains(u"paused : pause.bin"_s));
        QVERIFY(QFileInfo::exists(ResumeStore::filePath(id)));
        // The size of the saved resume data, not of the download: the line printed at the restart
        // names this number. It has to be read now, as the next start removes the file.
        const qint64 blobSize = QFileInfo(ResumeStore::filePath(id)).size();
        keepSizeEntry(id);

        m_delegate.clear();
        QVERIFY(m_dev.command(u"fault pause.bin clear"_s));
        const QUrl freshUrl = m_dev.fileUrl(id);
        m_downloader->startDownload(freshUrl, id);
        // The resume data is consumed by the start.
        QVERIFY(!QFileInfo::exists(ResumeStore::filePath(id)));
        static const QRegularExpression resumed(u"^Item resumed download with: (\\d+) bytes\\. - \\d{14}$"_s);
        const QStringList resumedLines = out.lines().filter(resumed);
        QCOMPARE(resumedLines.size(), 1);
        QCOMPARE(resumed.match(resumedLines.first()).captured(1).toLongLong(), blobSize);

        const RecordingDelegate::Status done = finish(id);
        QCOMPARE(done.status, u"success"_s);
        QCOMPARE(fileSha256(*done.location), sha256(m_dev.expectedBody(id)));

        const Wire wire = waitForWire(m_dev, id, 2);
        QVERIFY2(wire.complete, qPrintable(requestLines(m_dev, id)));
        const qint64 from = rangeStart(wire.resumed());
        QVERIFY2(from >= MiB && from < size, qPrintable(requestLines(m_dev, id)));
        QCOMPARE(wire.resumed().status, 206);
        // Had the pause come at byte 1500000 of the 8388608, the resume would have to send 6888608
        // bytes.
        QCOMPARE(wire.resumed().sent, size - from);
        // The partial cannot hold more than the service sent in the first transfer. A higher start
        // would leave a hole in the file.
        QVERIFY(from <= wire.fresh.first().sent);
        QFile::remove(*done.location);
    }

    void droppedConnectionPausesThenResumes()
    {
        const QString id = u"drop.bin"_s;
        const qint64 size = sizeOf("drop.bin");
        m_downloader->startDownload(m_dev.fileUrl(id), id);
        // No pause is asked for here. The service cuts the connection after 1 MiB, and the manager
        // reports that as "pause" because the bytes can be used again.
        const RecordingDelegate::Status dropped = finish(id);
        QCOMPARE(dropped.status, u"pause"_s);
        QVERIFY(dropped.failure);
        QCOMPARE(dropped.failure->kind, TransferFailure::Kind::ConnectionDropped);
        QVERIFY(dropped.failure->resumeDataKept);
        QVERIFY(QFileInfo::exists(ResumeStore::filePath(id)));
        keepSizeEntry(id);

        const RecordingDelegate::Status done = restartWithoutFaults(id);
        QCOMPARE(done.status, u"success"_s);
        QCOMPARE(fileSha256(*done.location), sha256(m_dev.expectedBody(id)));
        // Resuming exactly at 1 MiB shows that none of the bytes received before the cut were lost
        // or fetched twice.
        QVERIFY2(resumedOnceFrom(m_dev, id, size) == MiB, qPrintable(requestLines(m_dev, id)));
        QFile::remove(*done.location);
    }

    // The service answers the resume with the whole file: a range it ignores, or a file that
    // changed since the pause. It starts over from zero and comes out whole.
    void resumeAnsweredWithTheWholeFile_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("fault"); // of the resume
        QTest::newRow("range ignored") << u"ignore.bin"_s << u"ignore-range"_s;
        QTest::newRow("file changed") << u"change.bin"_s << u"change"_s;
    }

    void resumeAnsweredWithTheWholeFile()
    {
        QFETCH(QString, id);
        QFETCH(QString, fault);
        const qint64 size = sizeOf(qPrintable(id));
        // Taken before the change command, so that the changed body can be told from it.
        const QByteArray before = sha256(m_dev.expectedBody(id));
        QVERIFY(startAndPause(id, MiB));

        m_delegate.clear();
        // The clear has to come first: sent after the new fault, it would remove that one as well
        // as the throttle.
        QVERIFY(m_dev.command(u"fault %1 clear"_s.arg(id)));
        QVERIFY(m_dev.command(u"fault %1 %2"_s.arg(id, fault)));
        const bool changed = fault == u"change";
        // A changed body is read back with curl: one more request of the file.
        const QByteArray expected = changed ? curlSha256(m_dev.fileUrl(id)) : before;
        QVERIFY(!expected.isEmpty());
        // Checks the service, not the manager: "change" must give another body and "ignore-range"
        // the same one, or the digest below would prove nothing.
        QCOMPARE(expected != before, changed);
        m_downloader->startDownload(m_dev.fileUrl(id), id);
        const RecordingDelegate::Status done = finish(id);
        QCOMPARE(done.status, u"success"_s);
        QCOMPARE(QFileInfo(*done.location).size(), size);
        QCOMPARE(fileSha256(*done.location), expected);
        // A changed file has three requests: the first transfer, curl's and the resume. Curl's
        // carries no Range and so lands among the fresh ones.
        const Wire wire = waitForWire(m_dev, id, changed ? 3 : 2);
        QVERIFY2(wire.complete, qPrintable(requestLines(m_dev, id)));
        QVERIFY(rangeStart(wire.resumed()) > 0);
        // The manager did ask for a range. A status of 200 with the full size means it got the
        // whole body and had to drop the bytes it held.
        QCOMPARE(wire.resumed().status, 200);
        QCOMPARE(wire.resumed().sent, size);
        QFile::remove(*done.location);
    }

    void errorStatusFailsAndStagesNothing()
    {
        const QString id = u"status.bin"_s;
        const QUrl url = m_dev.fileUrl(id);
        StdoutCapture out;
        m_downloader->startDownload(url, id);
        const RecordingDelegate::Status failed = finish(id);
        QCOMPARE(failed.status, QString());
        QVERIFY(!failed.location);
        // The status text stays empty; the reason says what went wrong.
        QVERIFY(failed.failure);
        QCOMPARE(failed.failure->kind, TransferFailure::Kind::HttpStatus);
        QCOMPARE(failed.failure->httpStatus, 500);
        QVERIFY(failed.failure->retryAfter.isEmpty());
        QVERIFY(!failed.failure->resumeDataKept);
        // The body of an error answer must not end up under the name of the finished file.
        QVERIFY(!QFileInfo::exists(workDirectory() + u'/' + FileUtility::stagedFileName(id)));
        QVERIFY(!QFileInfo::exists(ResumeStore::filePath(id)));
        // The URL is escaped because it holds characters such as dots that mean something else in
        // a regular expression.
        QVERIFY(!out.lines()
                     .filter(QRegularExpression(u"^Download failed for '"_s
                                                + QRegularExpression::escape(url.toString(QUrl::FullyEncoded))
                                                + u"' with error '.+'\\.$"_s))
                     .isEmpty());
        // The bytes of the error answer do not count as progress of the file.
        QVERIFY(m_delegate.progress().isEmpty());
    }

    // Failures that leave nothing to resume, each with the reason the manager reports.
    void failureReportSaysWhy_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("where"); // service, closed port, plain listener
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<TransferFailure::Kind>("kind");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("retryAfter");

        // The catalogue already gives busy.bin the status 503. The fault here only adds the
        // header.
        QTest::newRow("503 with Retry-After") << u"busy.bin"_s << u"service"_s << QStringList{u"retry-after 7"_s}
                                              << TransferFailure::Kind::HttpStatus << 503 << u"7"_s;
        // This name is not in the catalogue and need not be, since no request gets as far as the
        // service.
        QTest::newRow("connection refused") << u"refused.bin"_s << u"closed port"_s << QStringList()
                                            << TransferFailure::Kind::ConnectionRefused << 0 << QString();
        // The connection fails before any HTTP answer, hence the status 0.
        QTest::newRow("no TLS at the peer") << u"fresh.bin"_s << u"plain listener"_s << QStringList()
                                            << TransferFailure::Kind::TlsFailure << 0 << QString();
    }

    void failureReportSaysWhy()
    {
        QFETCH(QString, id);
        QFETCH(QString, where);
        QFETCH(QStringList, faults);
        QFETCH(TransferFailure::Kind, kind);
        QFETCH(int, httpStatus);
        QFETCH(QString, retryAfter);

        for (const QString &fault : faults)
            QVERIFY(m_dev.command(u"fault %1 %2"_s.arg(id, fault)));
        QUrl url = m_dev.fileUrl(id);
        if (where == u"closed port") {
            // Listening obtains a port that is free, and leaving the block closes it again. The
            // download then meets a port where nobody listens.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url.setPort(closed.serverPort());
        } else if (where == u"plain listener") {
            url.setPort(m_dev.httpPort());
        }
        m_downloader->startDownload(url, id);
        const RecordingDelegate::Status failed = finish(id);
        QCOMPARE(failed.status, QString());
        QVERIFY(!failed.location);
        QVERIFY(failed.failure);
        QCOMPARE(failed.failure->kind, kind);
        QCOMPARE(failed.failure->httpStatus, httpStatus);
        QCOMPARE(failed.failure->retryAfter, retryAfter);
        QVERIFY(!failed.failure->resumeDataKept);
        QVERIFY(!failed.failure->description.isEmpty());
        QVERIFY(!QFileInfo::exists(ResumeStore::filePath(id)));
    }

    // A partial folder that cannot be made: a local write failure with its errno.
    void unwritablePartialFolderReportsTheErrno()
    {
        // A plain file stands where a parent folder is needed, so making the folder fails with
        // ENOTDIR. Unlike missing permissions, this also stops a test that runs as root.
        const QString blocker = m_dir.filePath(u"a-file"_s);
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        RecordingDelegate delegate;
        ZubDownloader::Options options;
        options.workDirectory = blocker + u"/partials"_s;
        // Declared after its delegate and so destroyed before it. Reports come on another thread
        // and must not reach a delegate that is gone.
        ZubDownloader downloader(&delegate, options);
        const QString id = u"ended.bin"_s;
        downloader.startDownload(m_dev.fileUrl(id), id);
        const std::optional<RecordingDelegate::Status> failed = delegate.waitForStatus(id, 30000);
        QVERIFY(failed);
        QCOMPARE(failed->status, QString());
        QVERIFY(failed->failure);
        QCOMPARE(failed->failure->kind, TransferFailure::Kind::LocalWrite);
        QCOMPARE(failed->failure->errorNumber, ENOTDIR);
    }

    // The hidden folder in the download folder holds the partial and the staged file.
    void partialFolderInTheDownloadFolder()
    {
        const QString downloads = m_dir.filePath(u"downloads-fresh"_s);
        QVERIFY(QDir().mkpath(downloads));
        const QString folder = ZubDownloader::partialFolderPath(downloads);
        QCOMPARE(folder, downloads + u"/.torvane-partial"_s);
        const QString id = u"fresh.bin"_s;
        m_downloader->startDownload(m_dev.fileUrl(id), id, folder, sizeOf("fresh.bin"));
        const RecordingDelegate::Status done = finish(id);
        QCOMPARE(done.status, u"success"_s);
        QCOMPARE(*done.location, ZubDownloader::stagedFilePath(folder, id));
        QCOMPARE(fileSha256(*done.location), sha256(m_dev.expectedBody(id)));
        // Qt keeps the rights as one hex digit each for owner, user, group and other, and the mask
        // keeps all four. The expected value has full rights for owner and user, 0x7700, and none
        // for group and other.
        QCOMPARE(QFileInfo(folder).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser | QFileDevice::ExeUser);
        QVERIFY(!QFileInfo::exists(workDirectory() + u'/' + FileUtility::stagedFileName(id)));
        // Placing is a rename on the same filesystem; a deleted entry takes its staged file along.
        m_downloader->discardPartial(id, folder);
        // The discard is carried out on the transfer thread, so the file may still be there when
        // the call returns.
        QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(*done.location); }, 10000));
        // Hidden entries are listed too, so a journal or other helper file left beside the partial
        // would show up.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A paused partial resumes where its bytes are, whatever folder the next start names.
    void resumeContinuesWhereTheBytesAre_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("firstInDownloadFolder");
        QTest::addColumn<bool>("oldLayoutBlob");
        QTest::newRow("download folder changed") << u"moved.bin"_s << true << false;
        QTest::newRow("old layout in the caches folder") << u"legacy.bin"_s << false << true;
    }

    void resumeContinuesWhereTheBytesAre()
    {
        QFETCH(QString, id);
        QFETCH(bool, firstInDownloadFolder);
        QFETCH(bool, oldLayoutBlob);
        const qint64 size = sizeOf(qPrintable(id));
        const QString before = m_dir.filePath(u"before-"_s + id);
        const QString after = m_dir.filePath(u"after-"_s + id);
        QVERIFY(QDir().mkpath(before) && QDir().mkpath(after));
        // An empty folder means the manager's own work folder, which is where the old layout kept
        // its partials.
        const QString firstFolder = firstInDownloadFolder ? ZubDownloader::partialFolderPath(before) : QString();
        QVERIFY(startAndPause(id, MiB, firstFolder, size));
        if (oldLayoutBlob) {
            // What the first version wrote: no folder, the partial in the session's folder.
            const std::optional<QByteArray> blob = ResumeStore::take(id);
            QVERIFY(blob);
            QByteArray old = *blob;
            // This edits the saved text directly and so depends on how the store writes it. The
            // key goes together with its comma so that the JSON stays valid, and its value is
            // empty because the first start named no folder.
            old.replace("\"version\":2", "\"version\":1").replace("\"folder\":\"\",", "");
            // Fails if the store's format has changed and the edit no longer matched. Without it
            // the case would go on with data in the new layout.
            QVERIFY(old.contains("\"version\":1") && !old.contains("folder"));
            ResumeStore::save(id, old);
        }

        const QString newFolder = ZubDownloader::partialFolderPath(after);
        const RecordingDelegate::Status done = restartWithoutFaults(id, newFolder, size);
        QCOMPARE(done.status, u"success"_s);
        // The restart names newFolder, but the file has to be finished and staged in the folder
        // where its first bytes lie.
        const QString dataFolder = firstInDownloadFolder ? firstFolder : workDirectory();
        QCOMPARE(*done.location, ZubDownloader::stagedFilePath(dataFolder, id));
        QCOMPARE(fileSha256(*done.location), sha256(m_dev.expectedBody(id)));
        const Wire wire = waitForWire(m_dev, id, 2);
        QVERIFY2(wire.complete, qPrintable(requestLines(m_dev, id)));
        QCOMPARE(wire.resumed().status, 206);
        // The new folder may have been made or not. What counts is that no file was put there.
        QVERIFY(!QFileInfo::exists(newFolder) || QDir(newFolder).isEmpty(QDir::Files | QDir::Hidden));
        QFile::remove(*done.location);
    }

    // The partial folder must be a real folder of this user: a link is refused, a loose mode
    // is narrowed.
    void partialFolderIsChecked_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("finishes");
        QTest::newRow("link to a folder") << u"link"_s << false;
        QTest::newRow("a file") << u"file"_s << false;
        QTest::newRow("mode 0755") << u"loose"_s << true;
    }

    void partialFolderIsChecked()
    {
        QFETCH(QString, kind);
        QFETCH(bool, finishes);
        const QString downloads = m_dir.filePath(u"checked-"_s + kind);
        const QString elsewhere = m_dir.filePath(u"elsewhere-"_s + kind);
        QVERIFY(QDir().mkpath(downloads) && QDir().mkpath(elsewhere));
        // This only works out the path. The folder itself does not exist yet, which the mkdir()
        // below depends on.
        const QString folder = ZubDownloader::partialFolderPath(downloads);
        if (kind == u"link") {
            QVERIFY(QFile::link(elsewhere, folder));
        } else if (kind == u"file") {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkdir(folder));
            // Gives group and others read and entry rights, which the download has to take away
            // again.
            QVERIFY(QFile::setPermissions(folder,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther));
        }
        const QString id = u"checked.bin"_s;
        m_downloader->startDownload(m_dev.fileUrl(id), id, folder, sizeOf("checked.bin"));
        const RecordingDelegate::Status status = finish(id);
        if (finishes) {
            QCOMPARE(status.status, u"success"_s);
            struct stat st
            {
            };
            // lstat() looks at the entry itself and does not follow a link.
            QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
            // The mask also keeps the set-id and sticky bits, so the mode has to be 0700 and
            // nothing more.
            QCOMPARE(st.st_mode & 07777, mode_t(0700));
            QFile::remove(*status.location);
        } else {
            QCOMPARE(status.status, QString());
            QVERIFY(status.failure);
            QCOMPARE(status.failure->kind, TransferFailure::Kind::LocalWrite);
            // The link and the plain file give the same error, although the link leads to a real
            // folder.
            QCOMPARE(status.failure->errorNumber, ENOTDIR);
            // Nothing was written through the link into the folder it points to.
            QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }

    // A file is whole only at the announced length and the file list's size.
    void wholeOnlyAtTheAnnouncedSize_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("announced"); // -1: the file's real size
        QTest::addColumn<QString>("status");
        // Held as an int so that -1 can say that no failure is expected.
        QTest::addColumn<int>("kind"); // a TransferFailure::Kind, -1 for none
        QTest::addColumn<bool>("kept");
        using K = TransferFailure::Kind;
        // The body stops at 1 MiB of 3 with no length announced, so only the size from the file
        // list shows that it is short. What arrived is good and is kept for a resume.
        QTest::newRow("lengthless body ends early")
            << u"cut.bin"_s << qint64(-1) << u"pause"_s << int(K::ShortBody) << true;
        // The header says 524288 and the list says 1048576. The two cannot both be right, so
        // nothing is kept.
        QTest::newRow("smaller Content-Length")
            << u"smaller.bin"_s << qint64(-1) << QString() << int(K::SizeMismatch) << false;
        QTest::newRow("zero Content-Length")
            << u"zero.bin"_s << qint64(-1) << QString() << int(K::SizeMismatch) << false;
        // The list is one byte short of the real size. Even so small a difference is a mismatch.
        QTest::newRow("file list announces less")
            << u"listed.bin"_s << MiB - 1 << QString() << int(K::SizeMismatch) << false;
        // No header contradicts the list here. The body itself does, by going on past the 524288
        // bytes the list allows.
        QTest::newRow("lengthless body longer than the list")
            << u"longer.bin"_s << MiB / 2 << QString() << int(K::SizeMismatch) << false;
        QTest::newRow("lengthless body of the list's size")
            << u"exact.bin"_s << qint64(-1) << u"success"_s << -1 << false;
    }

    void wholeOnlyAtTheAnnouncedSize()
    {
        QFETCH(QString, id);
        QFETCH(qint64, announced);
        QFETCH(QString, status);
        QFETCH(int, kind);
        QFETCH(bool, kept);
        const qint64 size = sizeOf(qPrintable(id));
        // The folder above the partial folder is not made by the test. The row that succeeds shows
        // that the manager creates both.
        const QString folder = ZubDownloader::partialFolderPath(m_dir.filePath(u"whole-"_s + id));
        m_downloader->startDownload(m_dev.fileUrl(id), id, folder, announced < 0 ? size : announced);
        const RecordingDelegate::Status ended = finish(id);
        QCOMPARE(ended.status, status);
        QCOMPARE(ended.failure.has_value(), kind >= 0);
        if (kind < 0) {
            QCOMPARE(fileSha256(*ended.location), sha256(m_dev.expectedBody(id)));
            QFile::remove(*ended.location);
            return;
        }
        QCOMPARE(int(ended.failure->kind), kind);
        QCOMPARE(ended.failure->resumeDataKept, kept);
        // The saved file has to agree with the report: it exists exactly when resumeDataKept is
        // true.
        QCOMPARE(QFileInfo::exists(ResumeStore::filePath(id)), kept);
        // Nothing is staged; a mismatch leaves no partial behind either.
        QVERIFY(!QFileInfo::exists(ZubDownloader::stagedFilePath(folder, id)));
        if (!kept) {
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
            return;
        }
        // The partial's length was never announced: it resumes with a range all the same.
        keepSizeEntry(id);
        const RecordingDelegate::Status done = restartWithoutFaults(id, folder, size);
        QCOMPARE(done.status, u"success"_s);
        QCOMPARE(fileSha256(*done.location), sha256(m_dev.expectedBody(id)));
        // The first body ended after 1 MiB, so the second request starts there and brings the
        // remaining 2 MiB.
        QVERIFY2(resumedOnceFrom(m_dev, id, size) == MiB, qPrintable(requestLines(m_dev, id)));
        QFile::remove(*done.location);
    }

    // A 206 continues a partial only with the partial's validator; otherwise the file starts
    // over from zero and comes out whole.
    void resumeNeedsThePartialsValidator_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("before"); // faults of the first transfer
        QTest::addColumn<QStringList>("after");  // faults of the resume
        QTest::addColumn<bool>("changed");
        // The service continues with the right bytes here, but the 206 has nothing that ties it to
        // the partial, so it has to be refused all the same.
        QTest::newRow("206 without validators")
            << u"novalid.bin"_s << QStringList() << QStringList{u"validators none"_s} << false;
        QTest::newRow("206 with a weak ETag")
            << u"weak.bin"_s << QStringList() << QStringList{u"validators weak"_s} << false;
        // Here the service sends the rest of the changed file. Joined to the old bytes it would
        // have the right length and the wrong content.
        QTest::newRow("If-Range ignored, file changed")
            << u"ifrange.bin"_s << QStringList() << QStringList{u"change"_s, u"ignore-if-range"_s} << true;
        // The date validator is named for the resume again, because the clear in between removes
        // the faults of the first transfer.
        QTest::newRow("Last-Modified only, If-Range ignored, file changed")
            << u"datevalid.bin"_s << QStringList{u"validators date"_s}
            << QStringList{u"validators date"_s, u"change"_s, u"ignore-if-range"_s} << true;
    }

    void resumeNeedsThePartialsValidator()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, changed);
        const qint64 size = sizeOf(qPrintable(id));
        for (const QString &fault : before)
            QVERIFY(m_dev.command(u"fault %1 %2"_s.arg(id, fault)));
        QVERIFY(startAndPause(id, MiB, {}, size));

        m_delegate.clear();
        // Also lifts the throttle, so the second attempt runs at full speed.
        QVERIFY(m_dev.command(u"fault %1 clear"_s.arg(id)));
        for (const QString &fault : after)
            QVERIFY(m_dev.command(u"fault %1 %2"_s.arg(id, fault)));
        m_downloader->startDownload(m_dev.fileUrl(id), id, {}, size);
        const RecordingDelegate::Status done = finish(id);
        QCOMPARE(done.status, u"success"_s);
        // First transfer, the refused 206, the fresh whole body.
        const Wire wire = waitForWire(m_dev, id, 3);
        QVERIFY2(wire.complete, qPrintable(requestLines(m_dev, id)));
        QCOMPARE(wire.resumed().status, 206);
        // The manager gives up the refused 206 early. With a resume at 1 MiB, the full rest would
        // have been 7340032 bytes, and fewer were sent.
        QVERIFY(wire.resumed().sent < size - rangeStart(wire.resumed()));
        // The paused first transfer and the fresh whole body are logged in whichever order their
        // connections end: the service learns of the paused one only when a write fails, maybe later.
        const WireRequest whole = *std::max_element(
            wire.fresh.cbegin(), wire.fresh.cend(),
            [](const WireRequest &a, const WireRequest &b) { return a.sent < b.sent; });
        // Three requests with one of them ranged leave two fresh ones, so there is a largest entry
        // to read. The paused transfer stopped short of the full size, so the larger is the whole
        // body.
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.sent, size);
        // Curl runs only after the requests were counted, so its own does not disturb the three
        // expected above.
        const QByteArray expected = changed ? curlSha256(m_dev.fileUrl(id)) : sha256(m_dev.expectedBody(id));
        QCOMPARE(fileSha256(*done.location), expected);
        QFile::remove(*done.location);
    }

    void killedProcessContinuesFromItsJournal()
    {
        const QString id = u"kill.bin"_s;
        const qint64 size = sizeOf("kill.bin");
        SpawnedProcess helper;
        const HelperProgress progress = startHelper(helper, id, 3 * MiB);
        QVERIFY2(progress.written >= 3 * MiB, progress.output.constData());
        QThread::msleep(1500); // the journal is brought up to date at least once a second
        helper.kill();         // SIGKILL: nothing runs on the way out
        QVERIFY(helper.waitForFinished());
        // The killed process saved no resume data. The partial and its journal are what the next
        // start has to go by.
        QVERIFY(!QFileInfo::exists(ResumeStore::filePath(id)));

        QVERIFY(m_dev.command(u"fault kill.bin clear"_s));
        StdoutCapture out;
        m_downloader->startDownload(m_dev.fileUrl(id), id);
        // Without saved resume data the start is logged as a new download, even though the
        // transfer goes on from the partial.
        QCOMPARE(out.lines().filter(QRegularExpression(u"^Download started for: "_s)).size(), 1);
        const RecordingDelegate::Status done = finish(id);
        QCOMPARE(done.status, u"success"_s);
        QCOMPARE(fileSha256(*done.location), sha256(m_dev.expectedBody(id)));
        const qint64 from = resumedOnceFrom(m_dev, id, size);
        // The helper had reported 3 MiB, but the journal may lag behind the bytes written. Up to 1
        // MiB of them may be fetched again.
        QVERIFY2(from >= 2 * MiB && from < size, qPrintable(requestLines(m_dev, id)));
        QFile::remove(*done.location);
    }

    // A partial another process is writing is locked: a second start of the same identifier
    // neither adopts its journal nor cuts it, but fetches the file under a name of its own.
    void partialOfAnotherProcessIsLeftAlone()
    {
        const QString id = u"locked.bin"_s;
        SpawnedProcess helper;
        // The helper is left running, so it still holds the lock on its partial when the second
        // start comes.
        const HelperProgress progress = startHelper(helper, id, 2 * MiB);
        QVERIFY2(progress.written >= 2 * MiB, progress.output.constData());
        const qint64 written = progress.written;
        QThread::msleep(1200); // its journal is on disk: an unlocked partial would be adopted

        QVERIFY(m_dev.command(u"fault locked.bin clear"_s));
        m_downloader->startDownload(m_dev.fileUrl(id), id);
        const RecordingDelegate::Status done = finish(id);
        QCOMPARE(done.status, u"success"_s);
        QCOMPARE(fileSha256(*done.location), sha256(m_dev.expectedBody(id)));
        const QString partial = workDirectory() + u'/' + PartialStore::partialNameFor(id);
        // A start that adopted the partial and cut it, or began it anew, would have made it
        // smaller than what the helper had reported.
        QVERIFY(QFileInfo(partial).size() >= written);
        // Nor does deleting the entry here remove what the other process is writing.
        m_downloader->discardPartial(id);
        (void)m_downloader->pendingDownloadTasks(); // the transfer thread has done the discard
        QVERIFY(QFileInfo(partial).size() >= written);
        helper.kill();
        QVERIFY(helper.waitForFinished());
        // Neither transfer asked for a range: the second one started from zero and took over
        // nothing from the helper.
        for (const WireRequest &r : fileRequests(m_dev, id))
            QCOMPARE(r.range, u"-"_s);
        QFile::remove(*done.location);
        // The writer is gone, so the partial it left can be removed now.
        m_downloader->discardPartial(id);
    }

    void stalledBodyTimesOut()
    {
        RecordingDelegate delegate;
        ZubDownloader::Options options;
        // The service stops sending after 262144 bytes. Two seconds without data are then enough,
        // well inside the 30 seconds the test waits.
        options.idleTimeoutSeconds = 2;
        ZubDownloader downloader(&delegate, options);
        QCOMPARE(downloader.idleTimeoutSeconds(), 2);

        const QString id = u"stall.bin"_s;
        downloader.startDownload(m_dev.fileUrl(id), id);
        const std::optional<RecordingDelegate::Status> stalled = delegate.waitForStatus(id, 30000);
        QVERIFY(stalled);
        QCOMPARE(stalled->status, u"pause"_s);
        QVERIFY(stalled->failure);
        QCOMPARE(stalled->failure->kind, TransferFailure::Kind::IdleTimeout);
        // Silence from the service is treated like a dropped connection: the bytes that came are
        // kept and the status is "pause".
        QVERIFY(stalled->failure->resumeDataKept);
        QVERIFY(QFileInfo::exists(ResumeStore::filePath(id)));

        delegate.clear();
        QVERIFY(m_dev.command(u"fault stall.bin clear"_s));
        downloader.startDownload(m_dev.fileUrl(id), id);
        const std::optional<RecordingDelegate::Status> done = delegate.waitForStatus(id, 60000);
        QVERIFY(done);
        QCOMPARE(done->status, u"success"_s);
        QCOMPARE(fileSha256(*done->location), sha256(m_dev.expectedBody(id)));
        const Wire wire = waitForWire(m_dev, id, 2);
        QVERIFY2(wire.complete, qPrintable(requestLines(m_dev, id)));
        // Exactly where the service fell silent, so the timeout lost nothing that had arrived.
        QCOMPARE(rangeStart(wire.resumed()), qint64(262144));
        QFile::remove(*done->location);
    }

    void noLengthNoReportsStillFinishes()
    {
        const QString id = u"nolength.bin"_s;
        m_downloader->startDownload(m_dev.fileUrl(id), id);
        const RecordingDelegate::Status done = finish(id);
        QCOMPARE(done.status, u"success"_s);
        QCOMPARE(QFileInfo(*done.location).size(), sizeOf("nolength.bin"));
        QCOMPARE(fileSha256(*done.location), sha256(m_dev.expectedBody(id)));
        // Neither the service nor the start names a size, so there is no total to report against,
        // and not one report is made. Only the end of the body marks the file as whole.
        QVERIFY(m_delegate.progress().isEmpty());
        QFile::remove(*done.location);
    }

    void startingTwiceKeepsBothRunning()
    {
        const QString id = u"twice.bin"_s;
        const QUrl first = m_dev.fileUrl(id);
        m_downloader->startDownload(first, id);
        // Kept here because the manager hands out only the newest task for an identifier.
        const std::shared_ptr<DownloadTask> firstTask = m_downloader->task(id);
        QVERIFY(firstTask);
        const QUrl second = m_dev.fileUrl(id);
        m_downloader->startDownload(second, id);
        // The second start replaces the entry for the identifier. The first task is not cancelled
        // and goes on with its description unchanged.
        QVERIFY(m_downloader->task(id) != firstTask);
        QCOMPARE(firstTask->taskDescription(), id);

        // Each start reports an end of its own, so one identifier gets two statuses.
        QVERIFY(QTest::qWaitFor([&] { return m_delegate.statuses().size() == 2; }, 60000));
        const QByteArray expected = sha256(m_dev.expectedBody(id));
        for (const RecordingDelegate::Status &s : m_delegate.statuses()) {
            QCOMPARE(s.identifier, id);
            QCOMPARE(s.status, u"success"_s);
            // Checked after both have ended, so a transfer that wrote into the other's file would
            // show in the digest.
            QCOMPARE(fileSha256(*s.location), expected);
        }
    }

    void pendingTasksAndCancellingAll()
    {
        const QString id = u"cancelall.bin"_s;
        m_downloader->startDownload(m_dev.fileUrl(id), id);
        QVERIFY(m_delegate.waitForProgress(id, 256 * 1024));
        StdoutCapture out;
        const QHash<QString, std::shared_ptr<DownloadTask>> pending = m_downloader->pendingDownloadTasks();
        // The quotation marks are part of the printed line.
        QVERIFY(out.lines().contains(u"\"ZubDownloader: pending tasks\""_s));
        QVERIFY(pending.contains(id));
        // The list hands out the same task object that task() returns, not a copy.
        QCOMPARE(pending.value(id), m_downloader->task(id));

        m_downloader->cancelAllProducingResumeData();
        // Cancelling them together ends a download just as a single pause does, with its resume
        // data saved.
        QCOMPARE(finish(id).status, u"pause"_s);
        QVERIFY(QFileInfo::exists(ResumeStore::filePath(id)));
        // The status may arrive before the task has left the list, so this has to be awaited.
        QVERIFY(QTest::qWaitFor([&] { return !m_downloader->pendingDownloadTasks().contains(id); }, 10000));

        keepSizeEntry(id);
        const RecordingDelegate::Status done = restartWithoutFaults(id);
        QCOMPARE(done.status, u"success"_s);
        QCOMPARE(fileSha256(*done.location), sha256(m_dev.expectedBody(id)));
        QFile::remove(*done.location);
    }

    void pauseOfUnknownIdentifierDoesNothing()
    {
        StdoutCapture out;
        // With no task of that name there is nothing to cancel, and the call neither prints a line
        // nor creates a file.
        m_downloader->pauseDownload(u"never-started.bin"_s);
        QVERIFY(out.lines().isEmpty());
        QVERIFY(!QFileInfo::exists(ResumeStore::filePath(u"never-started.bin"_s)));
    }

    void pauseAfterTheTaskEndedDeletesTheResumeData()
    {
        const QString id = u"ended.bin"_s;
        m_downloader->startDownload(m_dev.fileUrl(id), id);
        const RecordingDelegate::Status done = finish(id);
        QCOMPARE(done.status, u"success"_s);
        QVERIFY(!done.failure);
        // Something left there by hand: the platform hands back nothing for an ended task.
        ResumeStore::save(id, QByteArray("stale"));
        StdoutCapture out;
        m_downloader->pauseDownload(id);
        // The manager still knows the ended task, so the line is printed although nothing is left
        // to pause.
        QVERIFY(out.lines().contains(u"paused : ended.bin"_s));
        // The file goes after the call has returned, so its removal is awaited.
        QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(ResumeStore::filePath(id)); }, 10000));
        QFile::remove(*done.location);
    }

    void destroyingTheManagerMidTransfer()
    {
        RecordingDelegate delegate;
        auto downloader = std::make_unique<ZubDownloader>(&delegate);
        const QString id = u"teardown.bin"_s;
        downloader->startDownload(m_dev.fileUrl(id), id);
        QVERIFY(delegate.waitForProgress(id, 512 * 1024));
        StdoutCapture out;
        // The delegate is a local object, so the manager has to be finished with it by the time
        // reset() returns, even in the middle of a transfer.
        downloader.reset();
        QVERIFY(out.lines().contains(u"class deinited!"_s));
        // Nothing reaches the delegate afterwards.
        const qsizetype reports = delegate.progress().size() + delegate.statuses().size();
        // Leaves time for a stray report to arrive before the counts are compared again.
        QTest::qWait(1200);
        QCOMPARE(delegate.progress().size() + delegate.statuses().size(), reports);
    }

    void reportsArriveOffTheMainThread()
    {
        // Checked through the statuses' thread in a delegate of its own.
        class ThreadDelegate final : public ZubDownloaderDelegate
        {
        public:
            // Starts as true, so the final check can pass only if a status came and set it to
            // false.
            std::atomic<bool> onMain{true};
            std::atomic<bool> done{false};
            void onDownloadProgress(const QString &, qint64, qint64, qint64) override {}
            void onDownloadStatus(const QString &, const std::optional<QString> &location, const QString &,
                                  const std::optional<TransferFailure> &) override
            {
                onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                if (location)
                    QFile::remove(*location);
                // Set last, because the waiting thread reads onMain as soon as it sees this.
                done = true;
            }
        } delegate;
        ZubDownloader downloader(&delegate);
        downloader.startDownload(m_dev.fileUrl(u"ended.bin"_s), u"ended.bin"_s);
        QVERIFY(QTest::qWaitFor([&] { return delegate.done.load(); }, 30000));
        QVERIFY(!delegate.onMain);
    }
};

QTEST_GUILESS_MAIN(TestDownloader)
#include "tst_downloader.moc"
