// The download queue without a window: intake, sums, saved sizes and the removal of entries with
// their kept state. Address requests go to a closed port, so no transfer starts.
#include "display/AlertPresenter.h"
#include "download/ResumeStore.h"
#include "display/Alerts.h"
#include "download/ZubDownloader.h"
#include "platform/SearchPaths.h"
#include "platform/UserDefaults.h"
#include "queue/DownloadQueue.h"
#include "shell/AppShell.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A double because entry sizes are doubles. The whole multiples used here are exact, so passing
// them through qint64 loses nothing.
constexpr double MiB = 1024.0 * 1024.0;

// Alerts are recorded, never shown.
class SilentAlerts : public AlertPresenter
{
public:
    // The presenter is registered globally as a plain pointer, so this object must live as long as
    // alerts may arrive; the destructor takes the registration back.
    SilentAlerts() { Alerts::setPresenter(this); }
    ~SilentAlerts() override { Alerts::setPresenter(nullptr); }
    void present(const QString &, const QString &) override {}
};

// Builds an entry as it looks once prepared: file_name equals the last part of the address, and
// vf_size is the text of the same number as size. Sizes should be whole, since the text drops any
// fraction. The title follows the name, so differently named entries get separate targets inside
// the "item" folder.
List::FileRef entry(const QString &fileName, double size, const QString &stats = {})
{
    auto file = std::make_shared<List::file>();
    file->file_name = fileName;
    file->vf_url = u"https://127.0.0.1:1/files/"_s + fileName;
    file->size = size;
    file->vf_size = QString::number(qint64(size));
    file->stats = stats;
    file->vf_title = fileName;
    file->vv_title = u"item"_s;
    return file;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The target's folder may not exist yet, as init() removes the download folder. The result
    // reports the write alone.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return TestFiles::write(path, bytes);
}

} // namespace

// Each test gets a new queue over emptied settings and folders, so no test depends on what another
// left behind. Entries are given either raw to prepareEntry() or ready-made to replaceEntries(),
// and the results are read from the queue, its signals, ResumeStore and the disk.
class tst_DownloadQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void prepareEntry_data();
    void prepareEntry();
    void sumsCountCompleteAndSavedBytes();
    void progressWritesTheSavedSize();
    void placedFileForgetsTheSavedSize();
    void reportsForUnknownIdentifiersChangeNothing();
    void removalTakesTheKeptState();
    void removalOfCompletedKeepsPlacedFiles();
    void downloadFolderFollowsTheSetting_data();
    void downloadFolderFollowsTheSetting();

private:
    std::unique_ptr<DownloadQueue> m_queue;
    std::unique_ptr<SilentAlerts> m_alerts;
};

// Qt Test runs this once, ahead of the first init(), so the variable is set before any queue
// exists.
void tst_DownloadQueue::initTestCase()
{
    // A port nobody listens on: address requests fail at once, as without a network.
    qputenv("TORVANE_API_HOST", "127.0.0.1:1");
}

void tst_DownloadQueue::init()
{
    // Settings and folders are cleared before the queue is built and opened, so it cannot pick up
    // saved sizes or files of the previous test.
    UserDefaults &defaults = UserDefaults::standard();
    defaults.remove(u"savedResumeFileSizes"_s);
    defaults.remove(u"downloadPath"_s);
    defaults.sync();
    QDir(AppShell::defaultDownloadFolderPath()).removeRecursively();
    QDir(ResumeStore::folderPath()).removeRecursively();
    QDir(SearchPaths::cachesDirectory()).removeRecursively();
    // In place before the queue exists, so an alert raised as early as open() is already silent.
    m_alerts = std::make_unique<SilentAlerts>();
    DownloadQueue::Options options;
    options.downloader.idleTimeoutSeconds = 10;
    // Waits of milliseconds keep any retries from slowing the tests.
    options.driver.retryWaitsMs = {20, 80, 300};
    m_queue = std::make_unique<DownloadQueue>(options);
    m_queue->open();
}

void tst_DownloadQueue::cleanup()
{
    // The queue goes first, then the events still pending, and the presenter last, so an alert
    // raised during the teardown still meets the silent one. Left to the members' own destruction
    // the order would be the reverse, as m_alerts is declared after m_queue.
    m_queue.reset();
    QCoreApplication::processEvents();
    m_alerts.reset();
}

void tst_DownloadQueue::prepareEntry_data()
{
    // The first four columns set the scene: the record, the file on disk and the saved size. The
    // last three are what the entry must hold afterwards.
    QTest::addColumn<QString>("vfUrl");
    QTest::addColumn<QString>("vfSize");
    QTest::addColumn<int>("existingBytes"); // -1: no file at the target; -2: a link to 1000 bytes
    QTest::addColumn<QString>("savedSize"); // "-": no size entry
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("stats");
    const QString url = u"https://h.example/files/x/abc.bin"_s;
    QTest::newRow("waiting") << url << u"1000"_s << -1 << u"-"_s << u"abc.bin"_s << 1000.0 << QString();
    QTest::newRow("complete on disk") << url << u"1000"_s << 1000 << u"-"_s << u"abc.bin"_s << 1000.0 << u"C"_s;
    // The link leads to exactly 1000 bytes, yet the entry must stay unmarked: only a file at the
    // target itself counts as complete, not one reached through a link.
    QTest::newRow("link to a file of the size")
        << url << u"1000"_s << -2 << u"-"_s << u"abc.bin"_s << 1000.0 << QString();
    // Ten bytes of an announced 1000 are not a complete file, and the 5 saved bytes do not make
    // the entry paused either.
    QTest::newRow("other size on disk") << url << u"1000"_s << 10 << u"5"_s << u"abc.bin"_s << 1000.0 << QString();
    // 1048576 saved bytes of 2000000 are enough for the paused mark "P"; the rows with a small,
    // zero or malformed saved size must end without any mark.
    QTest::newRow("saved one megabyte") << url << u"2000000"_s << -1 << u"1048576"_s << u"abc.bin"_s << 2000000.0
                                        << u"P"_s;
    QTest::newRow("saved 0") << url << u"1000"_s << -1 << u"0"_s << u"abc.bin"_s << 1000.0 << QString();
    QTest::newRow("saved not a number") << url << u"1000"_s << -1 << u"12ab"_s << u"abc.bin"_s << 1000.0 << QString();
    QTest::newRow("saved with a blank") << url << u"1000"_s << -1 << u" 12"_s << u"abc.bin"_s << 1000.0 << QString();
    // The name is the last part of the path alone: "?token=1&x=2" must not reach it.
    QTest::newRow("query dropped") << u"https://h.example/d/movie.mp4?token=1&x=2"_s << u"7"_s << -1 << u"-"_s
                                   << u"movie.mp4"_s << 7.0 << QString();
    // The size text must be a number as a whole: "12MB" gives 0, not 12.
    QTest::newRow("size with unit") << url << u"12MB"_s << -1 << u"-"_s << u"abc.bin"_s << 0.0 << QString();
    // "nan" is a text that number parsing can accept, and a NaN size would spread into every sum
    // it is added to. It must become 0.
    QTest::newRow("size nan") << url << u"nan"_s << -1 << u"-"_s << u"abc.bin"_s << 0.0 << QString();
    // Without an address the name is empty, but the size is still taken over, and the address is
    // requested as for any unfinished entry.
    QTest::newRow("no address") << QString() << u"5"_s << -1 << u"-"_s << QString() << 5.0 << QString();
}

void tst_DownloadQueue::prepareEntry()
{
    QFETCH(QString, vfUrl);
    QFETCH(QString, vfSize);
    QFETCH(int, existingBytes);
    QFETCH(QString, savedSize);
    QFETCH(QString, fileName);
    QFETCH(double, size);
    QFETCH(QString, stats);
    auto record = std::make_shared<List::file>();
    record->vf_url = vfUrl;
    record->vf_size = vfSize;
    record->vf_title = u"t.bin"_s;
    record->vv_title = u"item"_s;
    // Values no row expects, here and in size, so the comparisons below pass only if
    // prepareEntry() overwrites both.
    record->file_name = u"decoded value"_s;
    record->size = 99;
    // The target is built from the two titles, "item" as folder and "t.bin" as name, not from the
    // address. init() removed the downloadPath setting, so the default folder applies.
    const QString target = AppShell::defaultDownloadFolderPath() + u"item/t.bin"_s;
    // Both special values, -1 and -2, are negative and write nothing here.
    if (existingBytes >= 0)
        QVERIFY(writeFile(target, QByteArray(existingBytes, 'x')));
    if (existingBytes == -2) {
        const QString elsewhere = AppShell::defaultDownloadFolderPath() + u"elsewhere.bin"_s;
        QVERIFY(writeFile(elsewhere, QByteArray(1000, 'x')));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(QFile::link(elsewhere, target));
    }
    // Saved sizes are keyed by the name taken from the address, hence the expected fileName and
    // not the record's present file_name. It has to be stored before prepareEntry(), which decides
    // the mark.
    if (savedSize != u"-")
        ResumeStore::setSavedSize(fileName, savedSize);
    // Idle and empty: the entry becomes current and its address is asked for.
    QSignalSpy requested(m_queue.get(), &DownloadQueue::downloadAddressRequested);
    // A spy records only what is emitted after its creation, so both must exist before the call.
    QSignalSpy appended(m_queue.get(), &DownloadQueue::rowsAppended);
    m_queue->prepareEntry(record);
    QCOMPARE(record->file_name, fileName);
    QCOMPARE(record->size, size);
    QCOMPARE(record->stats, stats);
    QCOMPARE(m_queue->datasources().size(), qsizetype(1));
    QCOMPARE(appended.count(), 1);
    // A complete entry has nothing left to fetch, so its address is not asked for; each other row
    // leads to exactly one request.
    QCOMPARE(requested.count(), stats == u"C" ? 0 : 1);
}

void tst_DownloadQueue::sumsCountCompleteAndSavedBytes()
{
    // Stored before the entries come in, so the first sums already find them.
    ResumeStore::setSavedSize(u"b.bin"_s, QString::number(qint64(40 * MiB)));
    ResumeStore::setSavedSize(u"c.bin"_s, QString::number(qint64(20 * MiB)));
    m_queue->replaceEntries({entry(u"a.bin"_s, 100 * MiB, u"C"_s), entry(u"b.bin"_s, 100 * MiB, u"P"_s),
                             entry(u"c.bin"_s, 100 * MiB, u"I"_s), entry(u"d.bin"_s, 100 * MiB)});
    // Saved bytes count for paused entries only; every entry counts in the total.
    DownloadQueue::Sums sums = m_queue->sums();
    // a.bin is complete and gives 100, b.bin is paused and gives its saved 40, which makes 140.
    // The 20 saved for c.bin stay out because its mark is "I". Pending are b, c and d, those not
    // marked "C".
    QCOMPARE(sums.done, 140 * MiB);
    QCOMPARE(sums.total, 400 * MiB);
    QCOMPARE(sums.pending, qsizetype(3));
    // A progress report of a paused entry changes its saved size, and so the sums.
    m_queue->applyProgress(u"b.bin"_s, 1000, qint64(60 * MiB), qint64(100 * MiB));
    // 100 of a.bin and 60 of b.bin: the reported count replaces the earlier 40 and is not added to
    // it.
    QCOMPARE(m_queue->sums().done, 160 * MiB);
    // An entry changed in place counts once it is said to have changed.
    m_queue->datasources()[3]->stats = u"C"_s;
    // Row 3 is d.bin, changed behind the queue's back through the shared entry, so the queue has
    // to be told.
    m_queue->entryChanged(3);
    sums = m_queue->sums();
    // The 160 from before plus all 100 of d.bin; b.bin and c.bin remain pending.
    QCOMPARE(sums.done, 260 * MiB);
    QCOMPARE(sums.pending, qsizetype(2));
}

void tst_DownloadQueue::progressWritesTheSavedSize()
{
    m_queue->replaceEntries({entry(u"a.bin"_s, 100, u"I"_s)});
    QSignalSpy shown(m_queue.get(), &DownloadQueue::progressShown);
    QSignalSpy applied(m_queue.get(), &DownloadQueue::progressApplied);
    m_queue->applyProgress(u"a.bin"_s, 1000, 40, 100);
    // Asked once through the queue and once through the store, so a value held by only one of them
    // would not pass.
    QCOMPARE(m_queue->savedSize(u"a.bin"_s), std::optional<QString>(u"40"_s));
    QCOMPARE(ResumeStore::savedSize(u"a.bin"_s), std::optional<QString>(u"40"_s));
    QCOMPARE(shown.count(), 1);
    // The signal's first argument is the row, here 0 for the only entry.
    QCOMPARE(shown.at(0).at(0).value<qsizetype>(), qsizetype(0));
    QCOMPARE(applied.count(), 1);
}

void tst_DownloadQueue::placedFileForgetsTheSavedSize()
{
    m_queue->replaceEntries({entry(u"a.bin"_s, 4, u"I"_s)});
    ResumeStore::setSavedSize(u"a.bin"_s, u"4"_s);
    // Staged outside the download folder, so the file must really be brought to its target for the
    // check further down to pass.
    const QString staged = QDir::temp().filePath(u"queue-staged-a"_s);
    QVERIFY(writeFile(staged, QByteArrayLiteral("abcd")));
    QSignalSpy placed(m_queue.get(), &DownloadQueue::placedShown);
    m_queue->handleDownloadStatus(u"a.bin"_s, staged, ZubDownloader::statusSuccess());
    QCOMPARE(placed.count(), 1);
    QCOMPARE(m_queue->datasources()[0]->stats, u"C"_s);
    QVERIFY(!ResumeStore::savedSize(u"a.bin"_s));
    QVERIFY(QFileInfo::exists(DownloadQueue::targetPath(*m_queue->datasources()[0])));
    // With its only entry complete, the queue has no current one, which the index shows as -1.
    QCOMPARE(m_queue->currentDonwloadIndex(), qsizetype(-1));
}

void tst_DownloadQueue::reportsForUnknownIdentifiersChangeNothing()
{
    // The one entry has another name and no mark, so a report applied to the wrong row would show
    // in its stats.
    m_queue->replaceEntries({entry(u"a.bin"_s, 100)});
    QSignalSpy shown(m_queue.get(), &DownloadQueue::progressShown);
    m_queue->applyProgress(u"gone.bin"_s, 1000, 50, 100);
    m_queue->handleDownloadStatus(u"gone.bin"_s, std::nullopt, ZubDownloader::statusPause());
    // A success report with a real file is the hardest case: the queue must neither place it nor
    // delete it, though no entry claims it.
    const QString staged = QDir::temp().filePath(u"queue-staged-gone"_s);
    QVERIFY(writeFile(staged, QByteArrayLiteral("x")));
    m_queue->handleDownloadStatus(u"gone.bin"_s, staged, ZubDownloader::statusSuccess());
    QCOMPARE(shown.count(), 0);
    QCOMPARE(m_queue->datasources().size(), qsizetype(1));
    QCOMPARE(m_queue->datasources()[0]->stats, QString());
    QVERIFY(!ResumeStore::savedSize(u"gone.bin"_s));
    QVERIFY(QFileInfo::exists(staged)); // not taken by anyone
    QFile::remove(staged);
}

void tst_DownloadQueue::removalTakesTheKeptState()
{
    m_queue->replaceEntries({entry(u"a.bin"_s, 100, u"P"_s), entry(u"b.bin"_s, 100, u"P"_s)});
    // Both entries get the same saved size and resume data, so any difference afterwards comes
    // from the removal.
    for (const QString &name : {u"a.bin"_s, u"b.bin"_s}) {
        ResumeStore::setSavedSize(name, u"50"_s);
        ResumeStore::save(name, QByteArrayLiteral("resume"));
    }
    // Created after replaceEntries(), so it counts the removal alone.
    QSignalSpy reset(m_queue.get(), &DownloadQueue::entriesReset);
    m_queue->removeEntries({0});
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m_queue->datasources().size(), qsizetype(1));
    QCOMPARE(m_queue->datasources()[0]->file_name, u"b.bin"_s);
    // b.bin moved up from row 1 to row 0, and the lookup by name must follow; a removed name gives
    // -1.
    QCOMPARE(m_queue->rowForIdentifier(u"b.bin"_s), qsizetype(0));
    QCOMPARE(m_queue->rowForIdentifier(u"a.bin"_s), qsizetype(-1));
    QVERIFY(!ResumeStore::savedSize(u"a.bin"_s));
    QVERIFY(!QFileInfo::exists(ResumeStore::filePath(u"a.bin"_s)));
    // The other entry keeps its own.
    QCOMPARE(ResumeStore::savedSize(u"b.bin"_s), std::optional<QString>(u"50"_s));
    QVERIFY(QFileInfo::exists(ResumeStore::filePath(u"b.bin"_s)));
}

void tst_DownloadQueue::removalOfCompletedKeepsPlacedFiles()
{
    // Kept here as well as in the queue, so the target path can still be worked out once the queue
    // has dropped the entry.
    const List::FileRef done = entry(u"a.bin"_s, 1, u"C"_s);
    QVERIFY(writeFile(DownloadQueue::targetPath(*done), QByteArrayLiteral("a")));
    m_queue->replaceEntries({done, entry(u"b.bin"_s, 100)});
    QVERIFY(m_queue->removeCompleted());
    QCOMPARE(m_queue->datasources().size(), qsizetype(1));
    QVERIFY(QFileInfo::exists(DownloadQueue::targetPath(*done)));
    // The result says whether anything was removed. Only the unfinished b.bin is left, so a second
    // call finds nothing.
    QVERIFY(!m_queue->removeCompleted());
}

void tst_DownloadQueue::downloadFolderFollowsTheSetting_data()
{
    // An invalid QVariant means the setting is absent; the "empty" row differs, as it stores a
    // valid but empty text.
    QTest::addColumn<QVariant>("setting"); // none: no setting
    QTest::addColumn<QString>("expected"); // "default": the default download folder
    QTest::newRow("none") << QVariant() << u"default"_s;
    QTest::newRow("absolute") << QVariant(u"/mnt/x"_s) << u"/mnt/x/"_s;
    // With or without a final slash in the setting, the folder must end in exactly one, as file
    // paths are appended to it directly.
    QTest::newRow("absolute with slash") << QVariant(u"/mnt/x/"_s) << u"/mnt/x/"_s;
    QTest::newRow("relative") << QVariant(u"relative/dir"_s) << u"default"_s;
    QTest::newRow("empty") << QVariant(QString()) << u"default"_s;
    // Qt reads a leading ":/" as a path into the program's resources, which is no place to write
    // downloads.
    QTest::newRow("resource path") << QVariant(u":/../."_s) << u"default"_s;
    // System calls end a path at the NUL, so this text would otherwise name /mnt/a.
    QTest::newRow("with a NUL") << QVariant(u"/mnt/a"_s + QChar(0) + u"b"_s) << u"default"_s;
    // A QVariant would convert 12 to the text "12"; the stored type must not be a way to a folder
    // name.
    QTest::newRow("not a text") << QVariant(12) << u"default"_s;
}

void tst_DownloadQueue::downloadFolderFollowsTheSetting()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, expected);
    UserDefaults &defaults = UserDefaults::standard();
    // Another folder first: the next call sees the change at once.
    defaults.setValue(u"downloadPath"_s, u"/before/"_s);
    // Shows that the setting is in force before it is changed, so a folder remembered from this
    // call would make the last comparison fail.
    QCOMPARE(DownloadQueue::downloadFolder(), u"/before/"_s);
    if (setting.isValid())
        defaults.setValue(u"downloadPath"_s, setting);
    else
        defaults.remove(u"downloadPath"_s);
    // The default folder is known only at run time, so the table names it by a word.
    const QString folder = expected == u"default" ? AppShell::defaultDownloadFolderPath() : expected;
    QVERIFY(folder.endsWith(u'/'));
    QCOMPARE(DownloadQueue::downloadFolder(), folder);
}

// Provides a QCoreApplication, enough for events and settings, without needing a display.
QTEST_GUILESS_MAIN(tst_DownloadQueue)
#include "tst_downloadqueue.moc"
