// The free bytes the queue driver checks before a file: on a filesystem of the test's own, for
// the download folder and for folders not made yet.
#include "ScratchFilesystem.h"
#include "queue/FolderDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_FolderDisk : public QObject
{
    Q_OBJECT

private slots:
    void freeBytesOfTheFolderOrItsParent_data();
    void freeBytesOfTheFolderOrItsParent();
};

void tst_FolderDisk::freeBytesOfTheFolderOrItsParent_data()
{
    QTest::addColumn<QString>("made");   // below the filesystem's root: a folder, or "file:" a file
    QTest::addColumn<QString>("folder"); // below the root: the folder asked for
    QTest::addColumn<qint64>("leave");   // bytes left free; -1: the disk as made
    QTest::newRow("the folder") << u"dl"_s << u"dl/"_s << qint64(-1);
    QTest::newRow("its root") << QString() << QString() << qint64(-1);
    QTest::newRow("not made yet") << u"dl"_s << u"dl/item"_s << qint64(-1);
    QTest::newRow("two levels not made") << u"dl"_s << u"dl/item/sub/"_s << qint64(-1);
    QTest::newRow("below a file") << u"file:dl"_s << u"dl/item"_s << qint64(-1);
    QTest::newRow("dot segments") << u"dl"_s << u"dl/x/../item"_s << qint64(-1);
    QTest::newRow("nearly full") << u"dl"_s << u"dl/item"_s << qint64(256 << 10);
    QTest::newRow("full") << u"dl"_s << u"dl/"_s << qint64(0);
}

void tst_FolderDisk::freeBytesOfTheFolderOrItsParent()
{
    QFETCH(QString, made);
    QFETCH(QString, folder);
    QFETCH(qint64, leave);
    ScratchFilesystem disk(8 << 20);
    if (!disk.isMounted())
        QSKIP(qPrintable(u"no filesystem of its own: "_s + disk.problem()));
    const QString root = disk.path() + u'/';
    if (made.startsWith(u"file:")) {
        QFile file(root + made.mid(5));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (!made.isEmpty()) {
        QVERIFY(QDir().mkpath(root + made));
    }
    if (leave >= 0)
        QVERIFY(disk.fillUpTo(leave));
    const qint64 free = disk.freeBytes();
    QVERIFY(free >= 0);
    if (leave >= 0)
        QVERIFY(free <= leave);
    FolderDisk folderDisk;
    QCOMPARE(folderDisk.freeBytes(root + folder), std::optional<qint64>(free));
    QVERIFY(!QFileInfo::exists(root + u"dl/item"_s));
}

QTEST_GUILESS_MAIN(tst_FolderDisk)
#include "tst_folderdisk.moc"
