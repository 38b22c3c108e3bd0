// The window's small parts on their own: the identifier index, the saved-size writer and the
// placement paths.
#include "window/DownloadTarget.h"
#include "window/QueueIndex.h"
#include "window/SavedSizeWriter.h"

#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

List::FileRef entry(const QString &name)
{
    auto file = std::make_shared<List::file>();
    file->file_name = name;
    return file;
}

} // namespace

class TestWindowParts : public QObject
{
    Q_OBJECT

private slots:
    void indexFindsLastMatch();
    void indexFollowsChangesItWasNotTold();
    void writerKeepsOrderPerIdentifier();
    void writerShowsPendingValues();
    void writerWritesPendingOnDestruction();
    void targetPaths_data();
    void targetPaths();
    void relativeFolderFallsBack();
};

void TestWindowParts::indexFindsLastMatch()
{
    QList<List::FileRef> queue{entry(QStringLiteral("a")), entry(QStringLiteral("b")), entry(QStringLiteral("a"))};
    QueueIndex index;
    QCOMPARE(index.lastRow(queue, QStringLiteral("a")), qsizetype(2));
    QCOMPARE(index.lastRow(queue, QStringLiteral("b")), qsizetype(1));
    QCOMPARE(index.lastRow(queue, QStringLiteral("c")), qsizetype(-1));
    queue.append(entry(QStringLiteral("c")));
    index.appended(queue);
    QCOMPARE(index.lastRow(queue, QStringLiteral("c")), qsizetype(3));
}

void TestWindowParts::indexFollowsChangesItWasNotTold()
{
    QList<List::FileRef> queue{entry(QStringLiteral("a")), entry(QStringLiteral("b")), entry(QStringLiteral("c"))};
    QueueIndex index;
    QCOMPARE(index.lastRow(queue, QStringLiteral("c")), qsizetype(2));
    // Reordered and shortened behind its back: a hit is checked, so no wrong row comes back.
    std::swap(queue[0], queue[2]);
    QCOMPARE(index.lastRow(queue, QStringLiteral("c")), qsizetype(0));
    queue.removeAt(1);
    QCOMPARE(index.lastRow(queue, QStringLiteral("b")), qsizetype(-1));
    QCOMPARE(index.lastRow(queue, QStringLiteral("a")), qsizetype(1));
}

void TestWindowParts::writerKeepsOrderPerIdentifier()
{
    std::mutex mutex;
    QHash<QString, std::optional<QString>> written;
    QHash<QString, int> writes;
    {
        SavedSizeWriter writer([&](const QString &id, const std::optional<QString> &value) {
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // a slow settings file
            std::lock_guard lock(mutex);
            written.insert(id, value);
            ++writes[id];
        });
        for (int i = 1; i <= 500; ++i)
            writer.set(QStringLiteral("a"), QString::number(i));
        writer.set(QStringLiteral("b"), QStringLiteral("1"));
        writer.set(QStringLiteral("b"), std::nullopt);
        writer.flush();
        std::lock_guard lock(mutex);
        QCOMPARE(written.value(QStringLiteral("a")).value_or(QString()), QStringLiteral("500"));
        QVERIFY(written.contains(QStringLiteral("b")));
        QVERIFY(!written.value(QStringLiteral("b")).has_value());
        // A burst costs few writes, not one per value.
        QVERIFY(writes.value(QStringLiteral("a")) < 500);
    }
}

void TestWindowParts::writerShowsPendingValues()
{
    std::atomic<bool> release = false;
    SavedSizeWriter writer([&](const QString &, const std::optional<QString> &) {
        while (!release)
            std::this_thread::yield();
    });
    writer.set(QStringLiteral("a"), QStringLiteral("10")); // taken up by the writer, held there
    writer.set(QStringLiteral("b"), std::nullopt);
    writer.set(QStringLiteral("a"), QStringLiteral("20"));
    const auto a = writer.pending(QStringLiteral("a"));
    QVERIFY(a && *a);
    QCOMPARE(**a, QStringLiteral("20"));
    const auto b = writer.pending(QStringLiteral("b"));
    QVERIFY(b && !*b); // a removal
    QVERIFY(!writer.pending(QStringLiteral("c")));
    QVariantMap map{{QStringLiteral("b"), QStringLiteral("5")}, {QStringLiteral("c"), QStringLiteral("7")}};
    writer.overlay(map);
    QCOMPARE(map, (QVariantMap{{QStringLiteral("a"), QStringLiteral("20")}, {QStringLiteral("c"), QStringLiteral("7")}}));
    release = true;
    writer.flush();
    QVERIFY(!writer.pending(QStringLiteral("a")));
}

void TestWindowParts::writerWritesPendingOnDestruction()
{
    QStringList seen;
    std::mutex mutex;
    {
        SavedSizeWriter writer([&](const QString &id, const std::optional<QString> &value) {
            std::lock_guard lock(mutex);
            seen.append(id + u'=' + value.value_or(QStringLiteral("-")));
        });
        writer.set(QStringLiteral("x"), QStringLiteral("1"));
    }
    QCOMPARE(seen, QStringList{QStringLiteral("x=1")});
}

void TestWindowParts::targetPaths_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("자료") << QStringLiteral("a.bin") << QString() << QStringLiteral("/d/자료/a.bin");
    QTest::newRow("levels") << QStringLiteral("a/b") << QStringLiteral("c/d") << QString() << QStringLiteral("/d/a/b/c/d");
    QTest::newRow("climbing") << QStringLiteral("../../..") << QStringLiteral("../../etc/passwd") << QString()
                              << QStringLiteral("/d/etc/passwd");
    QTest::newRow("NUL") << QStringLiteral("a\0b") << QStringLiteral("c") << QString() << QStringLiteral("/d/a_b/c");
    QTest::newRow("fallback name") << QStringLiteral("i") << QStringLiteral("/./") << QStringLiteral("x.bin")
                                   << QStringLiteral("/d/i/x.bin");
    QTest::newRow("fallback not usable") << QStringLiteral("i") << QString() << QStringLiteral("..") << QStringLiteral("/d/i/download");
    QTest::newRow("fallback with slash") << QStringLiteral("i") << QString() << QStringLiteral("a/b") << QStringLiteral("/d/i/a_b");
    // The hidden partial folder is never a title's folder or file; deeper levels may use its name.
    QTest::newRow("item is the partial folder") << QStringLiteral(".torvane-partial") << QStringLiteral("a.bin")
                                                << QString() << QStringLiteral("/d/_.torvane-partial/a.bin");
    QTest::newRow("item climbs to the partial folder") << QStringLiteral("../.torvane-partial/x") << QStringLiteral("a.bin")
                                                       << QString() << QStringLiteral("/d/_.torvane-partial/x/a.bin");
    QTest::newRow("file is the partial folder") << QString() << QStringLiteral(".torvane-partial") << QString()
                                                << QStringLiteral("/d/_.torvane-partial");
    QTest::newRow("partial folder name deeper") << QStringLiteral("i") << QStringLiteral(".torvane-partial") << QString()
                                                << QStringLiteral("/d/i/.torvane-partial");
}

void TestWindowParts::targetPaths()
{
    QFETCH(QString, item);
    QFETCH(QString, file);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    // QStringLiteral stops at nothing: rebuild the NUL row's text explicitly.
    if (QTest::currentDataTag() == QByteArrayLiteral("NUL"))
        item = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    QCOMPARE(DownloadTarget::filePath(QStringLiteral("/d/"), item, file, fallback), expected);
}

void TestWindowParts::relativeFolderFallsBack()
{
    QCOMPARE(DownloadTarget::normalizedFolder(QString(), QStringLiteral("/home/u/dl/")), QStringLiteral("/home/u/dl/"));
    QCOMPARE(DownloadTarget::normalizedFolder(QStringLiteral("relative/dir"), QStringLiteral("/home/u/dl")),
             QStringLiteral("/home/u/dl/"));
    QCOMPARE(DownloadTarget::normalizedFolder(QStringLiteral("/mnt/x"), QStringLiteral("/home/u/dl/")), QStringLiteral("/mnt/x/"));
}

QTEST_GUILESS_MAIN(TestWindowParts)
#include "tst_windowparts.moc"
