// The window's small parts on their own: the identifier index and the placement paths.
#include "download/DownloadTarget.h"
#include "queue/QueueIndex.h"

#include <QTest>

using namespace Qt::StringLiterals;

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
    QList<List::FileRef> queue{entry(u"a"_s), entry(u"b"_s), entry(u"a"_s)};
    QueueIndex index;
    QCOMPARE(index.lastRow(queue, u"a"_s), qsizetype(2));
    QCOMPARE(index.lastRow(queue, u"b"_s), qsizetype(1));
    QCOMPARE(index.lastRow(queue, u"c"_s), qsizetype(-1));
    queue.append(entry(u"c"_s));
    index.appended(queue);
    QCOMPARE(index.lastRow(queue, u"c"_s), qsizetype(3));
}

void TestWindowParts::indexFollowsChangesItWasNotTold()
{
    QList<List::FileRef> queue{entry(u"a"_s), entry(u"b"_s), entry(u"c"_s)};
    QueueIndex index;
    QCOMPARE(index.lastRow(queue, u"c"_s), qsizetype(2));
    // Reordered and shortened behind its back: a hit is checked, so no wrong row comes back.
    std::swap(queue[0], queue[2]);
    QCOMPARE(index.lastRow(queue, u"c"_s), qsizetype(0));
    queue.removeAt(1);
    QCOMPARE(index.lastRow(queue, u"b"_s), qsizetype(-1));
    QCOMPARE(index.lastRow(queue, u"a"_s), qsizetype(1));
}

void TestWindowParts::targetPaths_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"자료"_s << u"a.bin"_s << QString() << u"/d/자료/a.bin"_s;
    QTest::newRow("levels") << u"a/b"_s << u"c/d"_s << QString() << u"/d/a/b/c/d"_s;
    QTest::newRow("climbing") << u"../../.."_s << u"../../etc/passwd"_s << QString() << u"/d/etc/passwd"_s;
    QTest::newRow("NUL") << u"a\0b"_s << u"c"_s << QString() << u"/d/a_b/c"_s;
    // A name of more than 255 bytes could never be placed: cut on a character, extension kept.
    QTest::newRow("long title") << QString(120, u'자') << QString(200, u'가') + u".bin"_s << QString()
                                << u"/d/"_s + QString(85, u'자') + u'/' + QString(83, u'가') + u".bin"_s;
    QTest::newRow("long, no extension") << u"i"_s << QString(300, u'a') + u"."_s + QString(40, u'b') << QString()
                                        << u"/d/i/"_s + QString(255, u'a');
    QTest::newRow("long, pairs kept whole") << u"i"_s << u"\U0001F600"_s.repeated(70) + u".mp4"_s << QString()
                                            << u"/d/i/"_s + u"\U0001F600"_s.repeated(62) + u".mp4"_s;
    QTest::newRow("fallback name") << u"i"_s << u"/./"_s << u"x.bin"_s << u"/d/i/x.bin"_s;
    QTest::newRow("fallback not usable") << u"i"_s << QString() << u".."_s << u"/d/i/download"_s;
    QTest::newRow("fallback with slash") << u"i"_s << QString() << u"a/b"_s << u"/d/i/a_b"_s;
    // The hidden partial folder is never a title's folder or file; deeper levels may use its name.
    QTest::newRow("item is the partial folder")
        << u".torvane-partial"_s << u"a.bin"_s << QString() << u"/d/_.torvane-partial/a.bin"_s;
    QTest::newRow("item climbs to the partial folder")
        << u"../.torvane-partial/x"_s << u"a.bin"_s << QString() << u"/d/_.torvane-partial/x/a.bin"_s;
    QTest::newRow("file is the partial folder")
        << QString() << u".torvane-partial"_s << QString() << u"/d/_.torvane-partial"_s;
    QTest::newRow("partial folder name deeper")
        << u"i"_s << u".torvane-partial"_s << QString() << u"/d/i/.torvane-partial"_s;
}

void TestWindowParts::targetPaths()
{
    QFETCH(QString, item);
    QFETCH(QString, file);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    // A literal keeps its NUL too; the row's text is rebuilt explicitly so it cannot depend on that.
    if (QTest::currentDataTag() == QByteArrayLiteral("NUL"))
        item = u"a"_s + QChar(0) + u"b"_s;
    QCOMPARE(DownloadTarget::filePath(u"/d/"_s, item, file, fallback), expected);
}

void TestWindowParts::relativeFolderFallsBack()
{
    QCOMPARE(DownloadTarget::normalizedFolder(QString(), u"/home/u/dl/"_s), u"/home/u/dl/"_s);
    QCOMPARE(DownloadTarget::normalizedFolder(u"relative/dir"_s, u"/home/u/dl"_s), u"/home/u/dl/"_s);
    QCOMPARE(DownloadTarget::normalizedFolder(u"/mnt/x"_s, u"/home/u/dl/"_s), u"/mnt/x/"_s);
    // A Qt resource path is absolute to QDir but names a folder below the working directory.
    QCOMPARE(DownloadTarget::normalizedFolder(u":/../."_s, u"/home/u/dl"_s), u"/home/u/dl/"_s);
}

QTEST_GUILESS_MAIN(TestWindowParts)
#include "tst_windowparts.moc"
