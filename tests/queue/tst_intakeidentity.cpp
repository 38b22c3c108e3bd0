// One entry, one identifier and one target per file, through the download queue's intake of the
// simulated service's file lists: same address name for another file, the same file twice, equal
// titles (also after case folding or normalisation), two purchases of one title, a title placed
// by another file in an earlier run. Address requests are held, so no transfer starts.
#include "DevService.h"

#include "display/AlertPresenter.h"
#include "display/Alerts.h"
#include "download/ResumeStore.h"
#include "download/ZubDownloader.h"
#include "platform/NotificationCenter.h"
#include "platform/SearchPaths.h"
#include "platform/UserDefaults.h"
#include "queue/DownloadQueue.h"
#include "queue/FileOwner.h"
#include "queue/KeptOwners.h"
#include "shell/AppShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Registers itself for its lifetime and swallows every alert. It has to outlive the queue, or an
// alert raised during shutdown would find no presenter.
class SilentAlerts : public AlertPresenter
{
public:
    SilentAlerts() { Alerts::setPresenter(this); }
    ~SilentAlerts() override { Alerts::setPresenter(nullptr); }
    void present(const QString &, const QString &) override {}
};

// Shared by every purchase, so their files land in one folder and equal titles can clash across
// purchases.
const QString itemTitle = u"묶음"_s;

// With a list path its last part becomes the address name: 902 is listed as "p902.bin" but taken
// in as "video.mp4". Without one the name itself serves, as for "a.bin".
QJsonObject file(const QString &vfIdx, const QString &name, const QString &title, const QString &listPath = {})
{
    QJsonObject object{{u"vf_idx"_s, vfIdx}, {u"name"_s, name}, {u"vf_title"_s, title}, {u"size"_s, 1000}};
    if (!listPath.isEmpty())
        object.insert(u"list_path"_s, listPath);
    return object;
}

// The first purchase lists nine files but yields eight entries, since its last one repeats 901.
// The second holds the same file number and path under another purchase.
QByteArray catalog()
{
    const QJsonArray first{
        file(u"901"_s, u"p901.bin"_s, u"one.mp4"_s, u"901/video.mp4"_s),
        file(u"902"_s, u"p902.bin"_s, u"two.mp4"_s, u"902/video.mp4"_s),
        file(u"1"_s, u"a.bin"_s, u"same.bin"_s),
        file(u"2"_s, u"b.bin"_s, u"same.bin"_s),
        file(u"3"_s, u"c.bin"_s, u"Case.TXT"_s),
        file(u"4"_s, u"d.bin"_s, u"case.txt"_s),
        file(u"5"_s, u"e.bin"_s, u"\u00e9.txt"_s),
        file(u"6"_s, u"f.bin"_s, u"e\u0301.txt"_s),
        // The first file again, under another catalogue name: the same file.
        QJsonObject{{u"vf_idx"_s, u"9"_s},
                    {u"name"_s, u"p901-again.bin"_s},
                    {u"size"_s, 1000},
                    {u"list_path"_s, u"901/video.mp4"_s},
                    {u"record"_s, QJsonObject{{u"vf_idx"_s, u"901"_s}, {u"vf_title"_s, u"one.mp4"_s}}}},
    };
    const QJsonArray second{file(u"901"_s, u"q901.bin"_s, u"one.mp4"_s, u"901/video.mp4"_s)};
    const QJsonArray third{file(u"1"_s, u"r1.bin"_s, u"clip.mp4"_s)};
    QJsonArray purchases;
    for (const auto &[vv, files] : {std::pair{u"7001"_s, first}, {u"7002"_s, second}, {u"7003"_s, third}})
        purchases.append(
            QJsonObject{{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, vv}, {u"vv_title"_s, itemTitle}, {u"files"_s, files}});
    return QJsonDocument(QJsonObject{{u"purchases"_s, purchases}}).toJson(QJsonDocument::Compact);
}

} // namespace

class tst_IntakeIdentity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void intakeRows_data();
    void intakeRows();

private:
    bool handOver(const QString &vvIdx);

    DevService m_service;
    // cleanup() resets this before m_alerts. Left to the members' own order the alerts would go
    // first, as the last one declared.
    std::unique_ptr<DownloadQueue> m_queue;
    std::unique_ptr<SilentAlerts> m_alerts;
};

// Runs once. The service must be up before its settings are applied, and both must be done before
// init() opens the first queue.
void tst_IntakeIdentity::initTestCase()
{
    QVERIFY(m_service.startWithCatalog(catalog()));
    m_service.applyToEnvironment();
    // Every address request is held: the rows are about intake alone.
    QVERIFY(m_service.command(u"api buy_action_mac.php stall"_s));
}

// Order matters: stored settings and folders are cleared first, then the silent alerts are put in
// place, and the queue is opened last so it starts from nothing.
void tst_IntakeIdentity::init()
{
    UserDefaults &defaults = UserDefaults::standard();
    for (const QString &key :
         {u"savedResumeFileSizes"_s, u"downloadPath"_s, KeptOwners::ownersKey(), KeptOwners::placedKey()})
        defaults.remove(key);
    defaults.sync();
    QDir(AppShell::defaultDownloadFolderPath()).removeRecursively();
    QDir(ResumeStore::folderPath()).removeRecursively();
    m_alerts = std::make_unique<SilentAlerts>();
    m_queue = std::make_unique<DownloadQueue>(DownloadQueue::Options());
    m_queue->open();
}

void tst_IntakeIdentity::cleanup()
{
    m_queue.reset();
    // Lets events still pending after the queue's end run while the silent presenter is in place.
    QCoreApplication::processEvents();
    m_alerts.reset();
}

bool tst_IntakeIdentity::handOver(const QString &vvIdx)
{
    // The spy is set up before the post so it cannot miss the signal. wait() counts only what is
    // emitted after it starts, so the list has to be handled from the event loop and not inside
    // post().
    QSignalSpy handled(m_queue.get(), &DownloadQueue::fileListHandled);
    const QVariantMap info{{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, vvIdx}};
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {}, info);
    return handled.wait(20000);
}

void tst_IntakeIdentity::intakeRows_data()
{
    QTest::addColumn<QStringList>("purchases"); // handed over in this order
    QTest::addColumn<QString>("placedBefore");  // a file another file placed in an earlier run
    QTest::addColumn<QStringList>("expected");  // "vv/vf identifier|target" of every entry, in order
    const QStringList first{
        u"7001/901 video.mp4|one.mp4"_s, u"7001/902 video [7001-902].mp4|two.mp4"_s,
        u"7001/1 a.bin|same.bin"_s,      u"7001/2 b.bin|same (2).bin"_s,
        u"7001/3 c.bin|Case.TXT"_s,      u"7001/4 d.bin|case (2).txt"_s,
        u"7001/5 e.bin|\u00e9.txt"_s,    u"7001/6 f.bin|e\u0301 (2).txt"_s,
    };
    QTest::newRow("one purchase") << QStringList{u"7001"_s} << QString() << first;
    // The second handover finds every file queued and must add nothing, so the expected list is
    // the same.
    QTest::newRow("the same purchase twice") << QStringList{u"7001"_s, u"7001"_s} << QString() << first;
    QTest::newRow("two purchases of one title")
        << QStringList{u"7001"_s, u"7002"_s} << QString()
        << (QStringList(first) << u"7002/901 video [7002-901].mp4|one (2).mp4"_s);
    // Whichever purchase comes first gets the plain names. 7001/901 now takes the derived
    // identifier and "one (2).mp4", while the other seven entries stay as they were.
    QTest::newRow("the later purchase first") << QStringList{u"7002"_s, u"7001"_s} << QString()
                                              << (QStringList{u"7002/901 video.mp4|one.mp4"_s}
                                                  << u"7001/901 video [7001-901].mp4|one (2).mp4"_s << first.mid(1));
    QTest::newRow("title placed by another file")
        << QStringList{u"7003"_s} << u"clip.mp4"_s << QStringList{u"7003/1 r1.bin|clip (2).mp4"_s};
}

void tst_IntakeIdentity::intakeRows()
{
    QFETCH(QStringList, purchases);
    QFETCH(QString, placedBefore);
    QFETCH(QStringList, expected);
    const QString folder = AppShell::defaultDownloadFolderPath() + itemTitle + u'/';
    if (!placedBefore.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        QFile placed(folder + placedBefore);
        QVERIFY(placed.open(QIODevice::WriteOnly));
        // The size equals the one in the catalogue, so size alone could not tell this file from
        // the one 7003 is about to bring.
        QCOMPARE(placed.write(QByteArray(1000, 'x')), qint64(1000));
        // Closed so that its bytes are on disk before the queue looks; fileName() still answers
        // afterwards.
        placed.close();
        List::file other;
        other.vv_idx = u"6000"_s;
        // The file number is the same as that of 7003's file; the purchase number is what makes it
        // another file.
        other.vf_idx = u"1"_s;
        // The queue was opened in init(), so this record has to be looked up at intake and not
        // just at opening.
        KeptOwners::setPlaced(placed.fileName(), FileOwner::of(other));
    }
    // Each list is waited for before the next is posted, which fixes who comes first in a clash.
    for (const QString &vvIdx : std::as_const(purchases))
        QVERIFY(handOver(vvIdx));
    QStringList entries;
    for (const List::FileRef &entry : m_queue->datasources()) {
        const QString target = m_queue->targetPath(*entry);
        // Checked before the prefix is cut off, since mid() would otherwise return a meaningless
        // remainder.
        QVERIFY(target.startsWith(folder));
        entries.append(entry->vv_idx + u'/' + entry->vf_idx + u' ' + entry->file_name + u'|'
                       + target.mid(folder.size()));
    }
    // Compares order as well as names, so an entry added twice, missing or out of place fails too.
    QCOMPARE(entries, expected);
    // Nothing but the placed file lies there: a placed file is never taken as one of these.
    for (const List::FileRef &entry : m_queue->datasources())
        QCOMPARE(entry->stats, QString());
}

QTEST_GUILESS_MAIN(tst_IntakeIdentity)
#include "tst_intakeidentity.moc"
