// A file list of 100,000 records through the simulated service, and what intake reads once per
// list instead of once per entry.
#include "WindowTestKit.h"
#include "download/ResumeStore.h"

#include "DevService.h"

#include "download/FileUtility.h"
#include "download/ZubDownloader.h"
#include "net/HttpRequest.h"
#include "platform/NotificationCenter.h"
#include "service/ZubNetwork.h"
#include "shell/AppShell.h"
#include "queue/IntakeSnapshot.h"
#include "window/ViewController.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

// Measures intake at a size where work per entry would show, then pins the pieces that keep it
// cheap: settings read once, one listing of staged files, and a single look at each target.
class TestLongFileList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void hundredThousandRecordsAreTakenIn();
    void snapshotIsReadOnce();
    void stagedFilesComeFromOneListing();
    void targetLookIsOneLstat();
};

void TestLongFileList::init()
{
    // Saved sizes or staged files left by an earlier test would change how entries are judged, so
    // each test begins without them.
    WindowTestKit::cleanState();
}

void TestLongFileList::hundredThousandRecordsAreTakenIn()
{
    constexpr int count = 100000;
    // The first file stalls: the test looks at the queue, not at transfers. Its size is above what
    // has the next address asked for ahead, and small enough to fit on a nearly full disk.
    QJsonArray files;
    for (int i = 0; i < count; ++i) {
        QJsonObject file{{u"vf_idx"_s, QString::number(i)},
                         {u"name"_s, u"n%1.bin"_s.arg(i)},
                         {u"vf_title"_s, u"긴 목록의 파일 %1.bin"_s.arg(i)},
                         {u"size"_s, 64 << 20}};
        if (i == 0)
            file.insert(u"faults"_s, QJsonArray{u"stall-after 0"_s});
        files.append(file);
    }
    const QByteArray catalog = QJsonDocument(QJsonObject{{u"purchases"_s,
                                                          QJsonArray{QJsonObject{{u"vm_idx"_s, u"1001"_s},
                                                                                 {u"vv_idx"_s, u"7007"_s},
                                                                                 {u"vv_title"_s, u"아주 긴 목록"_s},
                                                                                 {u"files"_s, files}}}}})
                                   .toJson(QJsonDocument::Compact);
    // Reading a catalogue this long may outlast the helper's start-up wait on a busy machine.
    DevService service;
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt)
        started = service.startWithCatalog(catalog);
    QVERIFY(started);
    service.applyToEnvironment();
    RecordingAlertPresenter alerts;
    // The service is busy serving a 100,000-record answer while n0.bin starts: an idle time-out
    // of its body on a loaded machine would count as a second start here.
    std::unique_ptr<ViewController> window = WindowTestKit::window(nullptr, 60);
    ViewController &w = *window;
    QSignalSpy handled(&w.queue(), &DownloadQueue::fileListHandled);
    QSignalSpy requested(&w.queue(), &DownloadQueue::downloadAddressRequested);
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {},
                                             {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"7007"_s}});
    QVERIFY(WindowTestKit::waitFor([&] { return !handled.isEmpty(); }, 240000));
    // Far above the 16 MiB other answers may have, and taken in whole, in the answer's order.
    QCOMPARE(handled.first().first().value<qsizetype>(), qsizetype(count));
    QCOMPARE(w.queue().datasources().size(), qsizetype(count));
    QCOMPARE(w.queue().datasources().first()->file_name, u"n0.bin"_s);
    QCOMPARE(w.queue().datasources().last()->file_name, u"n99999.bin"_s);
    QCOMPARE(w.queue().rowForIdentifier(u"n54321.bin"_s), qsizetype(54321));
    QVERIFY(alerts.alerts.isEmpty());
    // The queue started with the first record, once.
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toString(), u"n0.bin"_s);
    // The item's identifiers and title are one string for all records.
    QVERIFY(w.queue().datasources().first()->vv_title.isSharedWith(w.queue().datasources().last()->vv_title));
    QVERIFY(w.queue().datasources().first()->vm_idx.isSharedWith(w.queue().datasources().last()->vm_idx));
    QVERIFY(!w.queue().datasources().first()->vf_title.isSharedWith(w.queue().datasources().last()->vf_title));
    window.reset();
}

void TestLongFileList::snapshotIsReadOnce()
{
    ResumeStore::setSavedSize(u"a.bin"_s, u"1048576"_s);
    std::unique_ptr<ViewController> window = WindowTestKit::window();
    ViewController &w = *window;
    IntakeSnapshot snapshot = w.queue().intakeSnapshot();
    QCOMPARE(snapshot.downloadFolder(), DownloadQueue::downloadFolder());
    // Changes after the snapshot are not seen: entries of one list are judged against the
    // settings as they were when the list came, without reading them again.
    ResumeStore::setSavedSize(u"a.bin"_s, u"0"_s);
    ResumeStore::setSavedSize(u"b.bin"_s, u"2048"_s);
    QCOMPARE(snapshot.savedSize(u"a.bin"_s), std::optional<QString>(u"1048576"_s));
    QCOMPARE(snapshot.savedSize(u"b.bin"_s), std::nullopt);
    auto a = std::make_shared<List::file>();
    a->vf_url = u"https://h.example/f/a.bin"_s;
    a->vf_size = u"4000000"_s;
    a->vf_title = u"a"_s;
    auto b = std::make_shared<List::file>(*a);
    b->vf_url = u"https://h.example/f/b.bin"_s;
    b->vf_title = u"b"_s;
    w.queue().prepareEntry(a, snapshot);
    w.queue().prepareEntry(b, snapshot);
    QCOMPARE(a->stats, u"P"_s);
    QCOMPARE(b->stats, QString());
    QCOMPARE(snapshot.targetPath(*a), DownloadQueue::targetPath(*a));
}

void TestLongFileList::stagedFilesComeFromOneListing()
{
    const QString partial = ZubDownloader::partialFolderPath(DownloadQueue::downloadFolder());
    QVERIFY(QDir().mkpath(partial));
    const QString staged = ZubDownloader::stagedFilePath(partial, u"s.bin"_s);
    QVERIFY(WindowTestKit::writeFile(staged, QByteArray(10, 's')));
    const QString elsewhere = QDir(partial).filePath(u"../elsewhere"_s);
    QVERIFY(WindowTestKit::writeFile(elsewhere, QByteArray(10, 'e')));
    QVERIFY(QFile::link(elsewhere, ZubDownloader::stagedFilePath(partial, u"link.bin"_s)));
    QVERIFY(QDir().mkpath(ZubDownloader::stagedFilePath(partial, u"dir.bin"_s)));

    IntakeSnapshot snapshot(DownloadQueue::downloadFolder(), {});
    QCOMPARE(snapshot.stagedFile(u"s.bin"_s), std::optional<QString>(staged));
    QCOMPARE(snapshot.stagedFile(u"link.bin"_s), std::nullopt);
    QCOMPARE(snapshot.stagedFile(u"dir.bin"_s), std::nullopt);
    QCOMPARE(snapshot.stagedFile(u"other.bin"_s), std::nullopt);
    QCOMPARE(snapshot.stagedFile(QString()), std::nullopt);
    // Made after the listing: not seen by this list.
    QVERIFY(WindowTestKit::writeFile(ZubDownloader::stagedFilePath(partial, u"late.bin"_s), "x"));
    QCOMPARE(snapshot.stagedFile(u"late.bin"_s), std::nullopt);
    snapshot.forgetStaged(u"s.bin"_s);
    QCOMPARE(snapshot.stagedFile(u"s.bin"_s), std::nullopt);
}

void TestLongFileList::targetLookIsOneLstat()
{
    const QString folder = DownloadQueue::downloadFolder();
    QVERIFY(WindowTestKit::writeFile(folder + u"f.bin"_s, QByteArray(123, 'f')));
    QVERIFY(QDir().mkpath(folder + u"d.bin"_s));
    QVERIFY(QFile::link(folder + u"f.bin"_s, folder + u"l.bin"_s));
    QCOMPARE(IntakeSnapshot::regularFileSize(folder + u"f.bin"_s), std::optional<qint64>(123));
    QCOMPARE(IntakeSnapshot::regularFileSize(folder + u"d.bin"_s), std::nullopt);
    QCOMPARE(IntakeSnapshot::regularFileSize(folder + u"l.bin"_s), std::nullopt);
    QCOMPARE(IntakeSnapshot::regularFileSize(folder + u"none.bin"_s), std::nullopt);
    QCOMPARE(IntakeSnapshot::regularFileSize(QString()), std::nullopt);
}

// The test class is declared in this source file, so its moc output has to be included here as
// well for the slots to be found.
QTEST_MAIN(TestLongFileList)
#include "tst_longfilelist.moc"
