// Progress reports: the half-second throttle and the average rate since the start or resume,
// driven by a fake clock through the manager's session callbacks.
#include "FakeClock.h"
#include "download/ResumeStore.h"
#include "FakeTask.h"
#include "RecordingDelegate.h"
#include "StdoutCapture.h"
#include "download/TransferRate.h"
#include "download/ZubDownloader.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// Reports that reach the session come from a task the test holds; the real task that
// startDownload creates goes to a closed port and fails on its own.
const QUrl unreachable(u"http://127.0.0.1:9/file.bin"_s);

// A manager whose time the test moves.
ZubDownloader::Options onClock(const std::shared_ptr<FakeClock> &clock)
{
    // The clock is shared: the manager reads the same object the test advances, so time passes
    // only through advanceMs and each elapsed value below is exact.
    ZubDownloader::Options options;
    options.clock = clock;
    return options;
}

// One step of a transfer. throttleAndRate first moves the clock by atMs and then delivers the
// callback, so the times add up: 1000, 300, 200 and 10 end at 1.51 s.
struct Callback
{
    qint64 atMs; // since the previous callback (the first: since startDownload)
    qint64 written;
    qint64 expected;
    qint64 reportedRate; // -1: no report expected
};
}
// Lets QList<Callback> travel through the QVariant storage behind addColumn and QFETCH. It has to
// stand at global scope, hence outside the unnamed namespace and after the struct.
Q_DECLARE_METATYPE(QList<Callback>)

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. The store does not create its folder itself, so
    // without this the blob saved for the resumed rows would be lost.
    void init() { QVERIFY(QDir().mkpath(ResumeStore::folderPath())); }

    void shortestText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integral") << 524288.0 << u"524288.0"_s;
        QTest::newRow("zero") << 0.0 << u"0.0"_s;
        QTest::newRow("two") << 2.0 << u"2.0"_s;
        QTest::newRow("fraction") << 999.9 << u"999.9"_s;
        QTest::newRow("tenth") << 0.1 << u"0.1"_s;
        // As many digits as are needed to read the value back, here sixteen, where a fixed
        // precision would either lose digits or pad 0.1.
        QTest::newRow("third") << 1.0 / 3.0 << u"0.3333333333333333"_s;
        QTest::newRow("elapsed") << 0.501 << u"0.501"_s;
        QTest::newRow("million") << 1e6 << u"1000000.0"_s;
        QTest::newRow("negative") << -1.5 << u"-1.5"_s;
        // From 1e16 upwards the text changes to exponent form, with a sign and at least two
        // exponent digits; a million is still written out with ".0".
        QTest::newRow("large") << 1e16 << u"1e+16"_s;
        QTest::newRow("tiny") << 1e-5 << u"1e-05"_s;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << u"inf"_s;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << u"nan"_s;
    }

    void shortestText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(TransferRate::shortestText(value), text);
        // Infinity and NaN are left out of the way back, since NaN is not equal even to itself;
        // for them the text alone is checked.
        if (std::isfinite(value))
            QCOMPARE(text.toDouble(), value); // reads back as the same double
    }

    void reportedRate_data()
    {
        QTest::addColumn<qint64>("newBytes");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<qint64>("reported");
        QTest::newRow("fresh") << qint64(1048576) << 2.0 << qint64(524288);
        QTest::newRow("resumed") << qint64(2000000) << 4.0 << qint64(500000);
        // 9999 bytes in 10 s are 999.9 per second; the fraction is cut off, not rounded, so 999
        // and not 1000 is reported.
        QTest::newRow("truncated") << qint64(9999) << 10.0 << qint64(999);
        // A zero or negative elapsed time gives rate 0. Dividing anyway would yield infinity, NaN
        // or a negative speed.
        QTest::newRow("no time") << qint64(5000) << 0.0 << qint64(0);
        QTest::newRow("nothing in no time") << qint64(0) << 0.0 << qint64(0);
        QTest::newRow("clock backwards") << qint64(5000) << -1.0 << qint64(0);
        // About 9.2e18 bytes in a nanosecond is roughly 9.2e27 per second, far beyond qint64, so
        // the report stops at the largest value.
        QTest::newRow("too fast") << std::numeric_limits<qint64>::max() << 1e-9 << std::numeric_limits<qint64>::max();
        QTest::newRow("negative") << qint64(-1000) << 2.0 << qint64(-500);
    }

    void reportedRate()
    {
        QFETCH(qint64, newBytes);
        QFETCH(double, elapsed);
        QFETCH(qint64, reported);
        // Goes through both steps as a report does: rate() divides as a double, then reported()
        // turns the result into a whole number.
        QCOMPARE(TransferRate::reported(TransferRate::rate(newBytes, elapsed)), reported);
    }

    void reportedOfExtremes()
    {
        // Converting a double outside the qint64 range is undefined in C++, so these values need
        // their own answers: NaN gives 0 and the infinities give the ends of the range.
        QCOMPARE(TransferRate::reported(std::numeric_limits<double>::quiet_NaN()), qint64(0));
        QCOMPARE(TransferRate::reported(std::numeric_limits<double>::infinity()), std::numeric_limits<qint64>::max());
        QCOMPARE(TransferRate::reported(-std::numeric_limits<double>::infinity()), std::numeric_limits<qint64>::min());
        // Cut towards zero: rounding down would give -1000.
        QCOMPARE(TransferRate::reported(-999.9), qint64(-999));
    }

    void throttleAndRate_data()
    {
        QTest::addColumn<qint64>("startAfterMs"); // startDownload, since construction
        QTest::addColumn<bool>("resumed");
        QTest::addColumn<QString>("sizeEntry"); // "-" = no entry
        QTest::addColumn<QList<Callback>>("callbacks");

        QTest::newRow("fresh 1 MiB in 2 s")
            << qint64(1000) << false << u"-"_s << QList<Callback>{{2000, 1048576, 4194304, 524288}};
        // The interval must be more than half a second. After the report at 1.0 s, the callback at
        // 1.5 s is exactly 0.5 s later and still silent; the one at 1.51 s reports 5100 / 1.51 =
        // 3377.
        QTest::newRow("0.3 s and 0.5 s nothing, 0.51 s a report")
            << qint64(0) << false << u"-"_s
            << QList<Callback>{
                   {1000, 1000, 10000, 1000}, {300, 2000, 10000, -1}, {200, 3000, 10000, -1}, {10, 5100, 10000, 3377}};
        // With no earlier report the throttle counts from the manager's construction: 0.3 s is too
        // soon, 0.51 s is enough, and 2000 / 0.51 gives 3921.
        QTest::newRow("first report waits for the last one of the previous transfer")
            << qint64(0) << false << u"-"_s << QList<Callback>{{300, 1000, 10000, -1}, {210, 2000, 10000, 3921}};
        // Bytes from before the resume do not count as speed: (12000000 - 10000000) / 4 s =
        // 500000.
        QTest::newRow("resumed with size entry")
            << qint64(1000) << true << u"10000000"_s << QList<Callback>{{4000, 12000000, 20000000, 500000}};
        QTest::newRow("resumed without size entry counts all bytes")
            << qint64(1000) << true << u"-"_s << QList<Callback>{{4000, 12000000, 20000000, 3000000}};
        QTest::newRow("resumed with empty entry")
            << qint64(1000) << true << QString() << QList<Callback>{{4000, 12000000, 20000000, 3000000}};
        // An entry that is not a number as a whole counts as 0. Reading just its leading 12 would
        // give 2999997 instead of 3000000.
        QTest::newRow("resumed with letters in entry")
            << qint64(1000) << true << u"12x"_s << QList<Callback>{{4000, 12000000, 20000000, 3000000}};
        // The entry counts only together with resume data. Here the transfer starts from nothing,
        // so all 12000000 bytes belong to these 4 s.
        QTest::newRow("size entry without resume data is not used")
            << qint64(1000) << false << u"10000000"_s << QList<Callback>{{4000, 12000000, 20000000, 3000000}};
        QTest::newRow("999.9 per second reported as 999")
            << qint64(1000) << false << u"-"_s << QList<Callback>{{10000, 9999, 100000, 999}};
        // An expected size of -1 suppresses the report however much time has passed; here 2 s lie
        // before each callback.
        QTest::newRow("no length never reported")
            << qint64(1000) << false << u"-"_s << QList<Callback>{{2000, 1000, -1, -1}, {2000, 2000, -1, -1}};
        // The second report divides all 1200000 bytes by the full 2 s. The speed of the last
        // second alone would be 200000.
        QTest::newRow("rate is the average since the start")
            << qint64(1000) << false << u"-"_s
            << QList<Callback>{{1000, 1000000, 9000000, 1000000}, {1000, 1200000, 9000000, 600000}};
        // Fewer bytes written than the entry claims means the body began again from zero.
        // Subtracting would give (3000000 - 10000000) / 2 = -3500000, so the entry is dropped and
        // 3000000 / 2 is reported.
        QTest::newRow("resume answered with the whole file")
            << qint64(1000) << true << u"10000000"_s << QList<Callback>{{2000, 3000000, 20000000, 1500000}};
    }

    void throttleAndRate()
    {
        QFETCH(qint64, startAfterMs);
        QFETCH(bool, resumed);
        QFETCH(QString, sizeEntry);
        QFETCH(QList<Callback>, callbacks);

        const QString id = u"throttle.bin"_s;
        // All rows share one identifier, and a size entry outlives its row, so both traces of the
        // previous row are cleared before this one sets its own.
        ResumeStore::save(id, std::nullopt);
        ResumeStore::setSavedSize(id, std::nullopt);
        if (resumed)
            ResumeStore::save(id, QByteArray("not a real blob"));
        if (sizeEntry != u"-")
            ResumeStore::setSavedSize(id, sizeEntry);

        auto clock = std::make_shared<FakeClock>();
        RecordingDelegate delegate;
        ZubDownloader::Options options = onClock(clock);
        options.workDirectory = QDir::temp().filePath(u"partials"_s);
        ZubDownloader downloader(&delegate, options);

        clock->advanceMs(startAfterMs);
        downloader.startDownload(unreachable, id);
        QVERIFY(!ResumeStore::take(id)); // consumed by the start

        // Not the task startDownload made, yet its callbacks are measured from that start: what
        // ties them to the transfer is the identifier.
        FakeTask task(id, unreachable);
        qsizetype expectedReports = 0;
        for (const Callback &c : callbacks) {
            clock->advanceMs(c.atMs);
            const qsizetype before = delegate.progress().size();
            // The 100 stays the same in each row and has no part in the expected rates, which
            // follow from the running total in c.written.
            downloader.didWriteData(task, 100, c.written, c.expected);
            const QList<RecordingDelegate::Progress> reports = delegate.progress();
            if (c.reportedRate < 0) {
                QCOMPARE(reports.size(), before);
                continue;
            }
            ++expectedReports;
            QCOMPARE(reports.size(), before + 1);
            QCOMPARE(reports.last().identifier, id);
            QCOMPARE(reports.last().bytesPerSecond, c.reportedRate);
            QCOMPARE(reports.last().written, c.written);
            QCOMPARE(reports.last().expected, c.expected);
        }
        // Catches a report that arrived outside the steps checked above.
        QCOMPARE(delegate.progress().size(), expectedReports);
    }

    void throttleRunsAcrossTransfers()
    {
        auto clock = std::make_shared<FakeClock>();
        RecordingDelegate delegate;
        ZubDownloader downloader(&delegate, onClock(clock));

        FakeTask first(u"one"_s);
        downloader.startDownload(unreachable, u"one"_s);
        // 0.6 s since construction, past the half second, so the first callback reports and the
        // throttle now counts from here.
        clock->advanceMs(600);
        downloader.didWriteData(first, 10, 10, 100);
        QCOMPARE(delegate.progress().size(), 1);

        // The next transfer starts 0.2 s after that report: its first report waits.
        clock->advanceMs(200);
        FakeTask second(u"two"_s);
        downloader.startDownload(unreachable, u"two"_s);
        clock->advanceMs(200);
        downloader.didWriteData(second, 10, 10, 100);
        QCOMPARE(delegate.progress().size(), 1);
        // The last report was at 0.6 s and the clock now stands at 1.101 s, so 0.501 s have
        // passed. The callback at 1.0 s was only 0.4 s after it.
        clock->advanceMs(101);
        downloader.didWriteData(second, 10, 20, 100);
        QCOMPARE(delegate.progress().size(), 2);
        QCOMPARE(delegate.progress().last().identifier, u"two"_s);
    }

    void reportLineAndNoTimeElapsed()
    {
        auto clock = std::make_shared<FakeClock>();
        RecordingDelegate delegate;
        ZubDownloader downloader(&delegate, onClock(clock));
        FakeTask task(u"line"_s);

        clock->advanceMs(1000);
        StdoutCapture out;
        downloader.startDownload(unreachable, u"line"_s);
        // No time since the start: a report with rate 0, and the program goes on.
        downloader.didWriteData(task, 5, 5000, 10000);
        QCOMPARE(delegate.progress().size(), 1);
        QCOMPARE(delegate.progress().last().bytesPerSecond, qint64(0));
        QVERIFY(out.lines().contains(u"5000, 0, 0.0, 0.0"_s));

        clock->advanceMs(2000);
        downloader.didWriteData(task, 5, 1048576, 4194304);
        QVERIFY(out.lines().contains(u"1048576, 0, 2.0, 524288.0"_s));
    }

    void taskWithoutDescriptionIsNotReported()
    {
        auto clock = std::make_shared<FakeClock>();
        RecordingDelegate delegate;
        ZubDownloader downloader(&delegate, onClock(clock));
        // Braces are needed: with round brackets this line would declare a function taking a
        // function, not a task.
        FakeTask task{QString()};
        clock->advanceMs(5000);
        StdoutCapture out;
        downloader.didWriteData(task, 5, 5000, 10000);
        QVERIFY(delegate.progress().isEmpty());
        QVERIFY(out.lines().isEmpty());
    }

    void withoutDelegateStillThrottles()
    {
        auto clock = std::make_shared<FakeClock>();
        ZubDownloader downloader(nullptr, onClock(clock));
        FakeTask task(u"quiet"_s);
        StdoutCapture out;
        clock->advanceMs(1000);
        downloader.didWriteData(task, 5, 5000, 10000);
        // The clock has not moved since the line for 5000, so this callback must stay silent. The
        // time of the last report is therefore kept even when no delegate receives it.
        downloader.didWriteData(task, 5, 6000, 10000);
        QCOMPARE(out.lines().filter(QRegularExpression(u"^5000, "_s)).size(), 1);
        QVERIFY(out.lines().filter(QRegularExpression(u"^6000, "_s)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
