// A file list of 100,000 records through the simulated service, and what intake reads once per
// list instead of once per entry.
#include "WindowTestKit.h"

#include "DevService.h"

#include "download/FileUtility.h"
#include "download/ZubDownloader.h"
#include "net/HttpRequest.h"
#include "platform/NotificationCenter.h"
#include "service/ZubNetwork.h"
#include "shell/AppShell.h"
#include "window/IntakeSnapshot.h"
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
    WindowTestKit::cleanState();
}

void TestLongFileList::hundredThousandRecordsAreTakenIn()
{
    constexpr int count = 100000;
    // The first file stalls: the test looks at the queue, not at transfers.
    QJsonArray files;
    for (int i = 0; i < count; ++i) {
        QJsonObject file{{QStringLiteral("vf_idx"), QString::number(i)},
                         {QStringLiteral("name"), QStringLiteral("n%1.bin").arg(i)},
                         {QStringLiteral("vf_title"), QStringLiteral("긴 목록의 파일 %1.bin").arg(i)},
                         {QStringLiteral("size"), 1 << 30}};
        if (i == 0)
            file.insert(QStringLiteral("faults"), QJsonArray{QStringLiteral("stall-after 0")});
        files.append(file);
    }
    const QByteArray catalog =
        QJsonDocument(QJsonObject{{QStringLiteral("purchases"),
                                   QJsonArray{QJsonObject{{QStringLiteral("vm_idx"), QStringLiteral("1001")},
                                                          {QStringLiteral("vv_idx"), QStringLiteral("7007")},
                                                          {QStringLiteral("vv_title"), QStringLiteral("아주 긴 목록")},
                                                          {QStringLiteral("files"), files}}}}})
            .toJson(QJsonDocument::Compact);
    // Reading a catalogue this long may outlast the helper's start-up wait on a busy machine.
    DevService service;
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt)
        started = service.startWithCatalog(catalog);
    QVERIFY(started);
    service.applyToEnvironment();
    RecordingAlertPresenter alerts;
    std::unique_ptr<ViewController> window = WindowTestKit::window();
    ViewController &w = *window;
    QSignalSpy handled(&w, &ViewController::fileListHandled);
    QSignalSpy requested(&w, &ViewController::downloadAddressRequested);
    NotificationCenter::defaultCenter().post(
        AppShell::changeNotification(), {},
        {{QStringLiteral("vm_idx"), QStringLiteral("1001")}, {QStringLiteral("vv_idx"), QStringLiteral("7007")}});
    QVERIFY(WindowTestKit::waitFor([&] { return !handled.isEmpty(); }, 240000));
    // Far above the 16 MiB other answers may have, and taken in whole, in the answer's order.
    QCOMPARE(handled.first().first().value<qsizetype>(), qsizetype(count));
    QCOMPARE(w.datasources.size(), qsizetype(count));
    QCOMPARE(w.datasources.first()->file_name, QStringLiteral("n0.bin"));
    QCOMPARE(w.datasources.last()->file_name, QStringLiteral("n99999.bin"));
    QCOMPARE(w.rowForIdentifier(QStringLiteral("n54321.bin")), qsizetype(54321));
    QVERIFY(alerts.alerts.isEmpty());
    // The queue started with the first record, once.
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toString(), QStringLiteral("n0.bin"));
    // The item's identifiers and title are one string for all records.
    QVERIFY(w.datasources.first()->vv_title.isSharedWith(w.datasources.last()->vv_title));
    QVERIFY(w.datasources.first()->vm_idx.isSharedWith(w.datasources.last()->vm_idx));
    QVERIFY(!w.datasources.first()->vf_title.isSharedWith(w.datasources.last()->vf_title));
    window.reset();
}

void TestLongFileList::snapshotIsReadOnce()
{
    ZubDownloader::setSavedResumeFileSize(QStringLiteral("a.bin"), QStringLiteral("1048576"));
    std::unique_ptr<ViewController> window = WindowTestKit::window();
    ViewController &w = *window;
    IntakeSnapshot snapshot = w.intakeSnapshot();
    QCOMPARE(snapshot.downloadFolder(), ViewController::downloadFolder());
    // Changes after the snapshot are not seen: entries of one list are judged against the
    // settings as they were when the list came, without reading them again.
    ZubDownloader::setSavedResumeFileSize(QStringLiteral("a.bin"), QStringLiteral("0"));
    ZubDownloader::setSavedResumeFileSize(QStringLiteral("b.bin"), QStringLiteral("2048"));
    QCOMPARE(snapshot.savedSize(QStringLiteral("a.bin")), std::optional<QString>(QStringLiteral("1048576")));
    QCOMPARE(snapshot.savedSize(QStringLiteral("b.bin")), std::nullopt);
    auto a = std::make_shared<List::file>();
    a->vf_url = QStringLiteral("https://h.example/f/a.bin");
    a->vf_size = QStringLiteral("4000000");
    a->vf_title = QStringLiteral("a");
    auto b = std::make_shared<List::file>(*a);
    b->vf_url = QStringLiteral("https://h.example/f/b.bin");
    b->vf_title = QStringLiteral("b");
    w.prepareEntry(a, snapshot);
    w.prepareEntry(b, snapshot);
    QCOMPARE(a->stats, QStringLiteral("P"));
    QCOMPARE(b->stats, QString());
    QCOMPARE(snapshot.targetPath(*a), ViewController::targetPath(*a));
}

void TestLongFileList::stagedFilesComeFromOneListing()
{
    const QString partial = ZubDownloader::partialFolderPath(ViewController::downloadFolder());
    QVERIFY(QDir().mkpath(partial));
    const QString staged = ZubDownloader::stagedFilePath(partial, QStringLiteral("s.bin"));
    QVERIFY(WindowTestKit::writeFile(staged, QByteArray(10, 's')));
    const QString elsewhere = QDir(partial).filePath(QStringLiteral("../elsewhere"));
    QVERIFY(WindowTestKit::writeFile(elsewhere, QByteArray(10, 'e')));
    QVERIFY(QFile::link(elsewhere, ZubDownloader::stagedFilePath(partial, QStringLiteral("link.bin"))));
    QVERIFY(QDir().mkpath(ZubDownloader::stagedFilePath(partial, QStringLiteral("dir.bin"))));

    IntakeSnapshot snapshot(ViewController::downloadFolder(), {});
    QCOMPARE(snapshot.stagedFile(QStringLiteral("s.bin")), std::optional<QString>(staged));
    QCOMPARE(snapshot.stagedFile(QStringLiteral("link.bin")), std::nullopt);
    QCOMPARE(snapshot.stagedFile(QStringLiteral("dir.bin")), std::nullopt);
    QCOMPARE(snapshot.stagedFile(QStringLiteral("other.bin")), std::nullopt);
    QCOMPARE(snapshot.stagedFile(QString()), std::nullopt);
    // Made after the listing: not seen by this list.
    QVERIFY(WindowTestKit::writeFile(ZubDownloader::stagedFilePath(partial, QStringLiteral("late.bin")), "x"));
    QCOMPARE(snapshot.stagedFile(QStringLiteral("late.bin")), std::nullopt);
    snapshot.forgetStaged(QStringLiteral("s.bin"));
    QCOMPARE(snapshot.stagedFile(QStringLiteral("s.bin")), std::nullopt);
}

void TestLongFileList::targetLookIsOneLstat()
{
    const QString folder = ViewController::downloadFolder();
    QVERIFY(WindowTestKit::writeFile(folder + QStringLiteral("f.bin"), QByteArray(123, 'f')));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("d.bin")));
    QVERIFY(QFile::link(folder + QStringLiteral("f.bin"), folder + QStringLiteral("l.bin")));
    QCOMPARE(IntakeSnapshot::regularFileSize(folder + QStringLiteral("f.bin")), std::optional<qint64>(123));
    QCOMPARE(IntakeSnapshot::regularFileSize(folder + QStringLiteral("d.bin")), std::nullopt);
    QCOMPARE(IntakeSnapshot::regularFileSize(folder + QStringLiteral("l.bin")), std::nullopt);
    QCOMPARE(IntakeSnapshot::regularFileSize(folder + QStringLiteral("none.bin")), std::nullopt);
    QCOMPARE(IntakeSnapshot::regularFileSize(QString()), std::nullopt);
}

QTEST_MAIN(TestLongFileList)
#include "tst_longfilelist.moc"
