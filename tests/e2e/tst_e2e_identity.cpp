// Every purchased file arrives as itself, end to end against the simulated service: files whose
// addresses end in the same name, equal titles (also after case folding or normalisation) within
// a purchase and across two purchases of one title, a title placed by another file in an earlier
// run, a restart that fetches nothing again, and kept state of another file (a paused partial
// with its saved size, a staged file whose placing failed) that a new file leaves alone.
#include "ClientProcess.h"
#include "DevService.h"

#include "download/ResumeStore.h"
#include "download/ZubDownloader.h"
#include "net/PartialStore.h"
#include "platform/UserDefaults.h"
#include "queue/FolderDisk.h"
#include "queue/KeptOwners.h"
#include "shell/AppShell.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString itemTitle = u"같은 제목"_s;

struct CatalogFile
{
    QString name;     // the service's own name of the body
    QString listPath; // the file list's address after /files/
    QString vfIdx;
    QString title;
    qint64 size;
    QString placed; // where it must end up, inside the item's folder
};

struct Purchase
{
    QString vvIdx;
    QString title;
    QList<CatalogFile> files;
};

const QString nfcE = u"\u00e9"_s;
const QString nfdE = u"e\u0301"_s;

const QList<Purchase> &purchases()
{
    static const QList<Purchase> all{
        {u"5001"_s,
         itemTitle,
         {
             {u"a901.bin"_s, u"901/video.mp4"_s, u"901"_s, u"video.mp4"_s, 5000, u"video.mp4"_s},
             {u"a902.bin"_s, u"902/video.mp4"_s, u"902"_s, u"clip.mp4"_s, 6000, u"clip.mp4"_s},
             {u"a903.bin"_s, {}, u"903"_s, u"same.bin"_s, 7000, u"same.bin"_s},
             {u"a904.bin"_s, {}, u"904"_s, u"same.bin"_s, 8000, u"same (3).bin"_s},
             {u"a905.bin"_s, {}, u"905"_s, u"same (2).bin"_s, 8100, u"same (2).bin"_s},
             {u"a906.bin"_s, {}, u"906"_s, u"Case.TXT"_s, 1000, u"Case.TXT"_s},
             {u"a907.bin"_s, {}, u"907"_s, u"case.txt"_s, 1100, u"case (2).txt"_s},
             {u"a908.bin"_s, {}, u"908"_s, nfcE + u".txt"_s, 1200, nfcE + u".txt"_s},
             {u"a909.bin"_s, {}, u"909"_s, nfdE + u".txt"_s, 1300, nfdE + u" (2).txt"_s},
         }},
        // The same item title: one folder for both purchases.
        {u"5002"_s,
         itemTitle,
         {{u"b901.bin"_s, u"901/video.mp4"_s, u"901"_s, u"video.mp4"_s, 9000, u"video (2).mp4"_s}}},
        {u"5003"_s, itemTitle, {{u"c1.bin"_s, {}, u"1"_s, u"clip.mp4"_s, 6100, u"clip (2).mp4"_s}}},
        // Kept state of another file under the same address name.
        {u"5004"_s,
         u"첫 구매"_s,
         {{u"d71.bin"_s, u"71/movie.mp4"_s, u"71"_s, u"movie.mp4"_s, 3000000, u"movie.mp4"_s}}},
        {u"5005"_s,
         u"둘째 구매"_s,
         {{u"e72.bin"_s, u"72/movie.mp4"_s, u"72"_s, u"movie.mp4"_s, 3000000, u"movie.mp4"_s}}},
        {u"5006"_s, u"셋째 구매"_s, {{u"f81.bin"_s, u"81/song.mp3"_s, u"81"_s, u"song.mp3"_s, 5000, u"song.mp3"_s}}},
        {u"5007"_s, u"넷째 구매"_s, {{u"g82.bin"_s, u"82/song.mp3"_s, u"82"_s, u"song.mp3"_s, 5000, u"song.mp3"_s}}},
    };
    return all;
}

const Purchase &purchase(const QString &vvIdx)
{
    for (const Purchase &p : purchases()) {
        if (p.vvIdx == vvIdx)
            return p;
    }
    qFatal("no such purchase");
}

QByteArray catalog()
{
    QJsonArray list;
    int seed = 100;
    for (const Purchase &p : purchases()) {
        QJsonArray files;
        for (const CatalogFile &f : p.files) {
            QJsonObject file{{u"vf_idx"_s, f.vfIdx},
                             {u"name"_s, f.name},
                             {u"vf_title"_s, f.title},
                             {u"size"_s, f.size},
                             {u"seed"_s, ++seed}};
            if (!f.listPath.isEmpty())
                file.insert(u"list_path"_s, f.listPath);
            files.append(file);
        }
        // The same file listed twice: one entry.
        if (p.vvIdx == u"5001"_s)
            files.append(QJsonObject{{u"vf_idx"_s, u"903b"_s},
                                     {u"name"_s, u"a903-again.bin"_s},
                                     {u"size"_s, 7000},
                                     {u"record"_s,
                                      QJsonObject{{u"vf_idx"_s, u"903"_s},
                                                  {u"vf_title"_s, u"same.bin"_s},
                                                  {u"vf_url"_s, u"https://127.0.0.1/files/a903.bin"_s}}}});
        list.append(QJsonObject{
            {u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, p.vvIdx}, {u"vv_title"_s, p.title}, {u"files"_s, files}});
    }
    return QJsonDocument(QJsonObject{{u"purchases"_s, list}}).toJson(QJsonDocument::Compact);
}

QString urlOf(const QString &vvIdx)
{
    return u"torvanedwformac://data?vm_idx=1001&vv_idx="_s + vvIdx;
}

QString placedPath(const Purchase &p, const CatalogFile &f)
{
    return AppShell::defaultDownloadFolderPath() + p.title + u'/' + f.placed;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestEndToEndIdentity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileOfTwoPurchasesArrivesAsItself();
    void restartFetchesNothingAgain();
    void titlePlacedByAnotherFileInAnEarlierRunIsNotReplaced();
    void anotherFilesPartialAndSavedSizeAreLeftAlone();
    void anotherFilesStagedFileIsNeverPlacedForANewFile();

private:
    bool placedRight(const Purchase &p) const;
    bool waitForPlaced(const QList<QString> &vvIdxs, int timeoutMs);
    bool handOverAndSettle(const QString &vvIdx);

    DevService m_service;
    ClientProcess m_client;
};

void TestEndToEndIdentity::initTestCase()
{
    ::umask(027);
    QVERIFY(m_service.startWithCatalog(catalog()));
    m_service.applyToEnvironment();
}

bool TestEndToEndIdentity::placedRight(const Purchase &p) const
{
    for (const CatalogFile &f : p.files) {
        const QFileInfo info(placedPath(p, f));
        if (!info.isFile() || info.size() != f.size || contentOf(info.filePath()) != m_service.expectedBody(f.name))
            return false;
    }
    return true;
}

bool TestEndToEndIdentity::waitForPlaced(const QList<QString> &vvIdxs, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool all = true;
        for (const QString &vvIdx : vvIdxs)
            all = all && placedRight(purchase(vvIdx));
        if (all)
            return true;
        if (deadline.hasExpired())
            return false;
        m_client.lines();
        QTest::qWait(200);
    }
}

bool TestEndToEndIdentity::handOverAndSettle(const QString &vvIdx)
{
    m_service.clearRequests();
    if (ClientProcess::handOver(urlOf(vvIdx)) != 0 || !m_service.waitForRequest(u"buy_filelist_mac.php"_s, 20000))
        return false;
    // No event of the client signals "nothing more to do"; give it time to ask for anything.
    QTest::qWait(2000);
    return true;
}

void TestEndToEndIdentity::everyFileOfTwoPurchasesArrivesAsItself()
{
    QVERIFY(m_client.start());
    QCOMPARE(ClientProcess::handOver(urlOf(u"5001"_s)), 0);
    QVERIFY2(waitForPlaced({u"5001"_s}, 90000), qPrintable(m_client.lines().join(u'\n')));
    QCOMPARE(ClientProcess::handOver(urlOf(u"5002"_s)), 0);
    QVERIFY2(waitForPlaced({u"5001"_s, u"5002"_s}, 60000), qPrintable(m_client.lines().join(u'\n')));
    // One request per file: the file listed twice is asked for once.
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s), 10);
    QCOMPARE(m_service.countRequests(u"buy_action_mac.php"_s, u"vf_idx=903&"_s), 1);
    // Nothing else lies in the item's folder.
    const QStringList names = QDir(AppShell::defaultDownloadFolderPath() + itemTitle).entryList(QDir::Files);
    QCOMPARE(names.size(), 10);
    QCOMPARE(m_client.countLines(u"[Alert]"_s), 0);
}

void TestEndToEndIdentity::restartFetchesNothingAgain()
{
    // Each placed file records whose it is (the client writes its settings within about a second).
    QTRY_COMPARE_WITH_TIMEOUT((UserDefaults::resetForTesting(), KeptOwners::placedOwners().size()), qsizetype(10),
                              20000);
    m_client.kill();
    QVERIFY(m_client.start());
    QVERIFY(handOverAndSettle(u"5001"_s));
    QVERIFY(handOverAndSettle(u"5002"_s));
    QTest::qWait(1000);
    QVERIFY2(m_service.countRequests(u"buy_action_mac.php"_s) == 0, qPrintable(m_service.requests().join(u'\n')));
    QCOMPARE(m_service.countRequests(u"/files/"_s), 0);
    QVERIFY(waitForPlaced({u"5001"_s, u"5002"_s}, 0));
    // And once more in the other order of purchases: still nothing to fetch.
    m_client.kill();
    QVERIFY(m_client.start());
    m_service.clearRequests();
    QVERIFY(handOverAndSettle(u"5002"_s));
    QVERIFY(handOverAndSettle(u"5001"_s));
    if (m_service.countRequests(u"/files/"_s) != 0) {
        for (const QString &line : m_client.lines() + m_service.requests())
            qWarning().noquote() << line;
        QFAIL("fetched again");
    }
    QVERIFY(waitForPlaced({u"5001"_s, u"5002"_s}, 0));
    QCOMPARE(m_client.countLines(u"[Alert]"_s), 0);
}

void TestEndToEndIdentity::titlePlacedByAnotherFileInAnEarlierRunIsNotReplaced()
{
    // A fresh run: the queue does not hold the file placed at "clip.mp4" any more.
    m_client.kill();
    QVERIFY(m_client.start());
    QCOMPARE(ClientProcess::handOver(urlOf(u"5003"_s)), 0);
    if (!waitForPlaced({u"5003"_s}, 60000)) {
        for (const QString &line : m_client.lines() + m_service.requests())
            qWarning().noquote() << line;
        QFAIL("not placed");
    }
    QVERIFY(placedRight(purchase(u"5001"_s)));
    QCOMPARE(m_client.countLines(u"[Alert]"_s), 0);
}

void TestEndToEndIdentity::anotherFilesPartialAndSavedSizeAreLeftAlone()
{
    const Purchase &first = purchase(u"5004"_s);
    const Purchase &second = purchase(u"5005"_s);
    const QString folder = AppShell::defaultDownloadFolderPath();
    const QString partial = ZubDownloader::partialFolderPath(folder) + u'/'
        + PartialStore::partialNameFor(u"movie.mp4"_s);
    // The first purchase's file stops part way: its partial, journal and saved size stay.
    QVERIFY(m_service.command(u"fault d71.bin throttle 100000"_s));
    QCOMPARE(ClientProcess::handOver(urlOf(first.vvIdx)), 0);
    QTRY_VERIFY_WITH_TIMEOUT((UserDefaults::resetForTesting(), ResumeStore::savedSize(u"movie.mp4"_s).has_value()),
                             30000);
    m_client.kill();
    QVERIFY(m_service.command(u"fault d71.bin clear"_s));
    const qint64 partialSize = QFileInfo(partial).size();
    QVERIFY(partialSize > 0 && partialSize < 3000000);

    // Another purchase's file of the same address name and size is fetched whole, from the start.
    QVERIFY(m_client.start());
    m_service.clearRequests();
    QCOMPARE(ClientProcess::handOver(urlOf(second.vvIdx)), 0);
    QVERIFY2(waitForPlaced({second.vvIdx}, 60000), qPrintable(m_client.lines().join(u'\n')));
    QCOMPARE(m_service.countRequests(u"/e72.bin"_s), 1);
    QCOMPARE(m_service.countRequests(u"/e72.bin"_s, u"range=- if-range=-"_s), 1);
    QCOMPARE(QFileInfo(partial).size(), partialSize);
    UserDefaults::resetForTesting();
    QVERIFY(ResumeStore::savedSize(u"movie.mp4"_s).has_value());

    // The first file still goes on from its own bytes.
    m_service.clearRequests();
    QCOMPARE(ClientProcess::handOver(urlOf(first.vvIdx)), 0);
    QVERIFY2(waitForPlaced({first.vvIdx, second.vvIdx}, 60000), qPrintable(m_client.lines().join(u'\n')));
    QCOMPARE(m_service.countRequests(u"/d71.bin"_s, u"range=bytes="_s), 1);
    QCOMPARE(m_service.countRequests(u"/d71.bin"_s, u"status=206"_s), 1);
    QCOMPARE(m_client.countLines(u"[Alert]"_s), 0);
}

void TestEndToEndIdentity::anotherFilesStagedFileIsNeverPlacedForANewFile()
{
    const Purchase &first = purchase(u"5006"_s);
    const Purchase &second = purchase(u"5007"_s);
    const QString folder = AppShell::defaultDownloadFolderPath();
    const QString firstTarget = placedPath(first, first.files[0]);
    const QString staged = ZubDownloader::stagedFilePath(ZubDownloader::partialFolderPath(folder), u"song.mp3"_s);
    // A folder in the first file's place: its finished file stays staged, kept for its entry.
    m_client.kill();
    QVERIFY(QDir().mkpath(firstTarget + u"/in the way"_s));
    QVERIFY(m_client.start());
    QCOMPARE(ClientProcess::handOver(urlOf(first.vvIdx)), 0);
    QVERIFY2(m_client.waitForLine(u"저장할 위치: "_s + firstTarget), qPrintable(m_client.lines().join(u'\n')));
    QVERIFY(QFileInfo(staged).isFile());
    QTRY_VERIFY_WITH_TIMEOUT((UserDefaults::resetForTesting(),
                              UserDefaults::standard().mapValue(FolderDisk::unplacedKey()).contains(u"song.mp3"_s)),
                             20000);
    m_client.kill();

    // A later purchase's file of that address name and size is fetched, placed with its own bytes.
    QVERIFY(m_client.start());
    m_service.clearRequests();
    QCOMPARE(ClientProcess::handOver(urlOf(second.vvIdx)), 0);
    QVERIFY2(waitForPlaced({second.vvIdx}, 60000), qPrintable(m_client.lines().join(u'\n')));
    QCOMPARE(m_service.countRequests(u"/g82.bin"_s), 1);
    QCOMPARE(contentOf(staged), m_service.expectedBody(u"f81.bin"_s));

    // The first file's own entry still places it once its place is free.
    QVERIFY(QDir(firstTarget).removeRecursively());
    m_service.clearRequests();
    QCOMPARE(ClientProcess::handOver(urlOf(first.vvIdx)), 0);
    QVERIFY2(waitForPlaced({first.vvIdx, second.vvIdx}, 60000), qPrintable(m_client.lines().join(u'\n')));
    QCOMPARE(m_service.countRequests(u"/f81.bin"_s), 0);
    QVERIFY(!QFileInfo::exists(staged));
}

QTEST_GUILESS_MAIN(TestEndToEndIdentity)
#include "tst_e2e_identity.moc"
