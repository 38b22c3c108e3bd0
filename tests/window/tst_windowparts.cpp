// The window's small parts on their own: the identifier index and the placement paths.
#include "window/DownloadTarget.h"
#include "window/QueueIndex.h"

#include <QTest>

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

void TestWindowParts::targetPaths_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("자료") << QStringLiteral("a.bin") << QString()
                           << QStringLiteral("/d/자료/a.bin");
    QTest::newRow("levels") << QStringLiteral("a/b") << QStringLiteral("c/d") << QString()
                            << QStringLiteral("/d/a/b/c/d");
    QTest::newRow("climbing") << QStringLiteral("../../..") << QStringLiteral("../../etc/passwd") << QString()
                              << QStringLiteral("/d/etc/passwd");
    QTest::newRow("NUL") << QStringLiteral("a\0b") << QStringLiteral("c") << QString() << QStringLiteral("/d/a_b/c");
    // A name of more than 255 bytes could never be placed: cut on a character, extension kept.
    QTest::newRow("long title") << QString(120, u'자') << QString(200, u'가') + QStringLiteral(".bin") << QString()
                                << QStringLiteral("/d/") + QString(85, u'자') + u'/' + QString(83, u'가')
            + QStringLiteral(".bin");
    QTest::newRow("long, no extension") << QStringLiteral("i")
                                        << QString(300, u'a') + QStringLiteral(".") + QString(40, u'b') << QString()
                                        << QStringLiteral("/d/i/") + QString(255, u'a');
    QTest::newRow("long, pairs kept whole")
        << QStringLiteral("i") << QStringLiteral("\U0001F600").repeated(70) + QStringLiteral(".mp4") << QString()
        << QStringLiteral("/d/i/") + QStringLiteral("\U0001F600").repeated(62) + QStringLiteral(".mp4");
    QTest::newRow("fallback name") << QStringLiteral("i") << QStringLiteral("/./") << QStringLiteral("x.bin")
                                   << QStringLiteral("/d/i/x.bin");
    QTest::newRow("fallback not usable") << QStringLiteral("i") << QString() << QStringLiteral("..")
                                         << QStringLiteral("/d/i/download");
    QTest::newRow("fallback with slash") << QStringLiteral("i") << QString() << QStringLiteral("a/b")
                                         << QStringLiteral("/d/i/a_b");
    // The hidden partial folder is never a title's folder or file; deeper levels may use its name.
    QTest::newRow("item is the partial folder") << QStringLiteral(".torvane-partial") << QStringLiteral("a.bin")
                                                << QString() << QStringLiteral("/d/_.torvane-partial/a.bin");
    QTest::newRow("item climbs to the partial folder")
        << QStringLiteral("../.torvane-partial/x") << QStringLiteral("a.bin") << QString()
        << QStringLiteral("/d/_.torvane-partial/x/a.bin");
    QTest::newRow("file is the partial folder")
        << QString() << QStringLiteral(".torvane-partial") << QString() << QStringLiteral("/d/_.torvane-partial");
    QTest::newRow("partial folder name deeper") << QStringLiteral("i") << QStringLiteral(".torvane-partial")
                                                << QString() << QStringLiteral("/d/i/.torvane-partial");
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
    QCOMPARE(DownloadTarget::normalizedFolder(QStringLiteral("/mnt/x"), QStringLiteral("/home/u/dl/")),
             QStringLiteral("/mnt/x/"));
    // A Qt resource path is absolute to QDir but names a folder below the working directory.
    QCOMPARE(DownloadTarget::normalizedFolder(QStringLiteral(":/../."), QStringLiteral("/home/u/dl")),
             QStringLiteral("/home/u/dl/"));
}

QTEST_GUILESS_MAIN(TestWindowParts)
#include "tst_windowparts.moc"
