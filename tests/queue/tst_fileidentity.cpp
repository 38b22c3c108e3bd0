// Which file a record is: the same-file rule, the owner record and its stored text, the derived
// identifier, the numbered target name, and one list's intake decisions against the queue, the
// titles, placed files and kept state of an earlier run.
#include "download/FileUtility.h"
#include "download/ResumeStore.h"
#include "net/PartialStore.h"
#include "net/ResumeData.h"
#include "platform/UserDefaults.h"
#include "queue/FileIdentifier.h"
#include "queue/FileOwner.h"
#include "queue/FoldedPathKeys.h"
#include "queue/FolderDisk.h"
#include "queue/IntakeIdentity.h"
#include "queue/IntakeSnapshot.h"
#include "queue/KeptOwners.h"
#include "queue/TargetName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

List::FileRef record(const QString &vv, const QString &vf, const QString &url, const QString &title, double size = 100,
                     const QString &itemTitle = u"item"_s)
{
    auto r = std::make_shared<List::file>();
    r->vv_idx = vv;
    r->vf_idx = vf;
    r->vf_url = url;
    r->vf_title = title;
    r->vv_title = itemTitle;
    r->size = size;
    r->file_name = QUrl(url).fileName();
    return r;
}

// Missing parent folders are made on the way and an existing file is overwritten. A folder that
// could not be made shows up as a failed open, so the one returned bool covers it.
bool writeFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'x')) == bytes;
}

} // namespace

class TestFileIdentity : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sameFile_data();
    void sameFile();
    void ownerTextRoundTrips();
    void ownerTextRefusesOthers_data();
    void ownerTextRefusesOthers();
    void derivedIdentifier_data();
    void derivedIdentifier();
    void numberedName_data();
    void numberedName();
    void foldedKeys_data();
    void foldedKeys();
    void folderKeysJoinNames();
    void candidates_data();
    void candidates();
    void missingFolderSeenNextSlice();
    void placedRecordsAreFoldedAndPruned();
    void intakeRows_data();
    void intakeRows();
    void keptState_data();
    void keptState();
    void unplacedOfOtherEntriesStay();

private:
    // One directory serves the whole run; init() empties the part below it before each row.
    QTemporaryDir m_dir;
    // Ends in "/", so the tests append relative names to it directly.
    QString m_folder;
};

// QtTest calls this before every row of every test function, so no row sees the files or settings
// of the one before.
void TestFileIdentity::init()
{
    // Has to come first: the path of a directory that could not be created is empty, and the
    // removal below would then run on "/dl/" at the root.
    QVERIFY(m_dir.isValid());
    m_folder = m_dir.path() + u"/dl/"_s;
    QDir(m_folder).removeRecursively();
    // The resume folder and the settings are reached through static calls, not through m_dir, so
    // they would carry over from row to row unless cleared here.
    QDir(ResumeStore::folderPath()).removeRecursively();
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY(QDir().mkpath(ResumeStore::folderPath()));
    UserDefaults &defaults = UserDefaults::standard();
    // A record left under one of these keys would change later answers, such as the count of three
    // placed owners that placedRecordsAreFoldedAndPruned() expects.
    for (const QString &key :
         {ResumeStore::sizeMapKey(), KeptOwners::ownersKey(), KeptOwners::placedKey(), FolderDisk::unplacedKey()})
        defaults.remove(key);
}

void TestFileIdentity::sameFile_data()
{
    QTest::addColumn<QString>("vvA");
    QTest::addColumn<QString>("vfA");
    QTest::addColumn<QString>("urlA");
    QTest::addColumn<QString>("vvB");
    QTest::addColumn<QString>("vfB");
    QTest::addColumn<QString>("urlB");
    QTest::addColumn<bool>("same");
    const QString a = u"https://h/files/901/video.mp4"_s;
    const QString b = u"https://h/files/902/video.mp4"_s;
    // With file numbers on both sides the numbers decide, and the addresses 901 and 902 are not
    // compared.
    QTest::newRow("same numbers, other address") << u"1"_s << u"9"_s << a << u"1"_s << u"9"_s << b << true;
    QTest::newRow("same address name, other file") << u"1"_s << u"9"_s << a << u"1"_s << u"8"_s << b << false;
    // The file number counts only together with its item: 1/9 and 2/9 differ even at the very same
    // address.
    QTest::newRow("same file number, other item") << u"1"_s << u"9"_s << a << u"2"_s << u"9"_s << a << false;
    // One side without a file number is enough to fall back to the address path. Host and query
    // are left out of it, so "?t=1" on another host still matches.
    QTest::newRow("no file number: same path")
        << u"1"_s << QString() << a << u"1"_s << u"9"_s << u"https://other/files/901/video.mp4?t=1"_s << true;
    QTest::newRow("no file number: other path") << u"1"_s << QString() << a << u"1"_s << QString() << b << false;
}

void TestFileIdentity::sameFile()
{
    QFETCH(QString, vvA);
    QFETCH(QString, vfA);
    QFETCH(QString, urlA);
    QFETCH(QString, vvB);
    QFETCH(QString, vfB);
    QFETCH(QString, urlB);
    QFETCH(bool, same);
    const FileOwner a = FileOwner::of(*record(vvA, vfA, urlA, u"t"_s));
    const FileOwner b = FileOwner::of(*record(vvB, vfB, urlB, u"t"_s));
    // Asked both ways round, because in the row where one side lacks a file number the fallback
    // must not depend on which side is asked.
    QCOMPARE(a.isSameFile(b), same);
    QCOMPARE(b.isSameFile(a), same);
}

void TestFileIdentity::ownerTextRoundTrips()
{
    // The address holds an escaped space and a Hangul letter; the owner keeps the decoded path, so
    // two spellings of one address compare equal.
    FileOwner owner = FileOwner::of(
        *record(u"2002"_s, u"3001"_s, u"https://h/files/a%20b/\uc601.bin"_s, u"t"_s, 12345));
    // The quotes are part of the value, so the stored text has to carry them through encode() and
    // decode() unchanged.
    owner.validator = "\"abc\"";
    QCOMPARE(owner.addressPath, u"/files/a b/\uc601.bin"_s);
    const std::optional<FileOwner> again = FileOwner::decode(owner.encode());
    QVERIFY(again);
    QCOMPARE(*again, owner);
}

// Apart from the first two, each row is a valid record with one thing wrong, so a refusal can be
// put down to that one thing.
void TestFileIdentity::ownerTextRefusesOthers_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("not json") << u"vv=1"_s;
    // Every field is readable here; the version alone makes the text refused, rather than read by
    // today's rules.
    QTest::newRow("later version")
        << uR"({"version":2,"vv_idx":"1","vf_idx":"2","path":"/p","size":"1","validator":""})"_s;
    // The size is stored as a string. A JSON number is refused even though 1 would be a valid
    // size.
    QTest::newRow("size a number")
        << uR"({"version":1,"vv_idx":"1","vf_idx":"2","path":"/p","size":1,"validator":""})"_s;
    QTest::newRow("negative size")
        << uR"({"version":1,"vv_idx":"1","vf_idx":"2","path":"/p","size":"-1","validator":""})"_s;
    // QString's own number conversion accepts "+1", so decode() has to be stricter than that
    // conversion.
    QTest::newRow("size with a sign")
        << uR"({"version":1,"vv_idx":"1","vf_idx":"2","path":"/p","size":"+1","validator":""})"_s;
    QTest::newRow("missing field") << uR"({"version":1,"vv_idx":"1","path":"/p","size":"1","validator":""})"_s;
    // The raw literal keeps the backslash, so the JSON parser is what turns the escape into
    // U+C601. That lies above U+00FF and does not fit the bytes of a Latin-1 validator.
    QTest::newRow("validator not latin-1")
        << uR"({"version":1,"vv_idx":"1","vf_idx":"2","path":"/p","size":"1","validator":"\uc601"})"_s;
}

void TestFileIdentity::ownerTextRefusesOthers()
{
    QFETCH(QString, text);
    QVERIFY(!FileOwner::decode(text));
}

void TestFileIdentity::derivedIdentifier_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("vv");
    QTest::addColumn<QString>("vf");
    QTest::addColumn<QString>("expected"); // empty: only the general rules are checked
    // The numbers go between stem and extension as " [vv-vf]", which keeps the extension last.
    QTest::newRow("plain") << u"video.mp4"_s << u"2002"_s << u"902"_s << u"video [2002-902].mp4"_s;
    QTest::newRow("no extension") << u"README"_s << u"1"_s << u"2"_s << u"README [1-2]"_s;
    // Numbers come from outside the program, so "../x" must not turn the identifier into a path.
    QTest::newRow("slash in numbers") << u"a.bin"_s << u"../x"_s << u"2"_s << QString();
    QTest::newRow("slash in name") << u"a/b.bin"_s << u"1"_s << u"2"_s << u"a_b [1-2].bin"_s;
    // Nothing is left of the stem, and the result begins with the space that separates it from the
    // bracket.
    QTest::newRow("empty name") << QString() << u"1"_s << u"2"_s << u" [1-2]"_s;
    QTest::newRow("no file number") << u"a.bin"_s << u"1"_s << QString() << QString();
    // 300 letters of three bytes each plus ".mp4" make 904 bytes, far over the limit before the
    // numbers are even added.
    QTest::newRow("long korean name") << QString(300, QChar(0xc601)) + u".mp4"_s << u"1"_s << u"2"_s << QString();
    // Each of the 200 placeholders becomes one emoji, which is two UTF-16 units and four UTF-8
    // bytes. The 800 bytes must be cut between emoji, not between the two halves of one.
    QTest::newRow("long name, emoji") << QString(200, QChar(0xd83d)).replace(QChar(0xd83d), u"\U0001F600"_s) + u".x"_s
                                      << u"1"_s << u"2"_s << QString();
}

void TestFileIdentity::derivedIdentifier()
{
    QFETCH(QString, fileName);
    QFETCH(QString, vv);
    QFETCH(QString, vf);
    QFETCH(QString, expected);
    FileOwner owner;
    owner.vvIdx = vv;
    owner.vfIdx = vf;
    owner.addressPath = u"/files/"_s + fileName;
    const QString derived = FileIdentifier::derived(fileName, owner);
    if (!expected.isEmpty())
        QCOMPARE(derived, expected);
    // 255 bytes is the usual limit for one file name. It counts UTF-8 bytes, so a check on
    // QString::size() would let long Korean names through.
    QVERIFY(derived.toUtf8().size() <= 255);
    QVERIFY(!derived.contains(u'/'));
    QVERIFY(!derived.contains(QChar(0)));
    // A derived name equal to the plain one would put two files under one identifier, the clash it
    // is there to avoid.
    QVERIFY(derived != fileName);
    QVERIFY(derived != u"."_s && derived != u".."_s);
    QCOMPARE(ResumeStore::safeFileName(derived), derived); // one plain file name in the resume folder
    // The extension has to survive the cut as well. The slash is replaced first because derived()
    // does the same: "a/b.bin" is compared as "a_b.bin".
    QCOMPARE(TargetName::extension(derived), TargetName::extension(QString(fileName).replace(u'/', u'_')));
    QVERIFY(!derived.toUtf8().contains("\xef\xbf\xbd")); // no character was split
    // The same input must give the same name again, since a later run finds its kept state by
    // deriving the identifier anew.
    QCOMPARE(FileIdentifier::derived(fileName, owner), derived);
}

void TestFileIdentity::numberedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    // Number 1 stands for the plain name; the first suffix is " (2)".
    QTest::newRow("first keeps its name") << u"clip.mp4"_s << 1 << u"clip.mp4"_s;
    QTest::newRow("second") << u"clip.mp4"_s << 2 << u"clip (2).mp4"_s;
    QTest::newRow("no extension") << u"notes"_s << 3 << u"notes (3)"_s;
    // A leading dot starts no extension, so the number goes to the end and not in front of
    // ".profile".
    QTest::newRow("hidden file") << u".profile"_s << 2 << u".profile (2)"_s;
    // The last dot alone marks the extension: ".gz" stays behind the number and ".tar" counts as
    // stem.
    QTest::newRow("two dots") << u"a.tar.gz"_s << 2 << u"a.tar (2).gz"_s;
    // The 21 letters after the dot are too many for an extension, so the whole name is treated as
    // stem.
    QTest::newRow("long extension is none") << u"a.verylongextensionname"_s << 2 << u"a.verylongextensionname (2)"_s;
    const QString longName = QString(85, QChar(0xc601)) + u".mp4"_s; // 255 + 4 bytes before the cut
    // 82 letters are 246 bytes, " (12)" adds 5 and ".mp4" adds 4: exactly 255. Three letters are
    // dropped, while number and extension stay whole.
    QTest::newRow("cut to 255 bytes") << longName << 12 << QString(82, QChar(0xc601)) + u" (12).mp4"_s;
}

void TestFileIdentity::numberedName()
{
    QFETCH(QString, name);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(TargetName::numbered(name, n), expected);
    // n == 1 is let off the limit because it hands the name back as given, without a cut.
    QVERIFY(TargetName::numbered(name, n).toUtf8().size() <= 255 || n == 1);
}

void TestFileIdentity::foldedKeys_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("case") << u"/d/Case.TXT"_s << u"/d/case.txt"_s << true;
    // One precomposed letter against "e" with a combining accent: the key has to normalise as well
    // as fold case.
    QTest::newRow("nfc and nfd") << u"/d/\u00e9.txt"_s << u"/d/e\u0301.txt"_s << true;
    // Folding is letter by letter. Full case folding would turn the sharp s into "ss" and make
    // these two names one.
    QTest::newRow("german sharp s") << u"/d/STRASSE"_s << u"/d/stra\u00dfe"_s << false;
    QTest::newRow("other names") << u"/d/a.txt"_s << u"/d/b.txt"_s << false;
}

void TestFileIdentity::foldedKeys()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(TargetName::foldedKey(a) == TargetName::foldedKey(b), same);
    // One object answers for both paths, which share the folder "/d", so its second answer must
    // not be disturbed by the first.
    FoldedPathKeys keys;
    QCOMPARE(keys.keyOf(a), TargetName::foldedKey(a));
    QCOMPARE(keys.keyOf(b), TargetName::foldedKey(b));
}

// A folder's key followed by its name's is the path's key: every character below U+2000 and
// every one that combines, reorders or decomposes (and the Hangul jamo, which compose by rule)
// next to a "/".
void TestFileIdentity::folderKeysJoinNames()
{
    // A single object sees every path of the loop, so anything it carries over from one path would
    // show as a wrong key for a later one.
    FoldedPathKeys keys;
    int tried = 0;
    for (char32_t code = 1; code <= 0x10ffff; ++code) {
        // Surrogates are halves of UTF-16 pairs and no characters of their own.
        if (code >= 0xd800 && code <= 0xdfff)
            continue;
        // Jamo compose by arithmetic, not through the decomposition tables, so the test below
        // would miss them; they are named by range, with the first few ready-made syllables.
        const bool jamo = (code >= 0x1100 && code <= 0x11ff) || (code >= 0xa960 && code <= 0xa97f)
            || (code >= 0xd7b0 && code <= 0xd7ff) || (code >= 0xac00 && code <= 0xac20);
        // What is skipped here neither reorders nor decomposes, so it adds nothing at a "/" and
        // would only make the loop slower.
        if (code >= 0x2000 && !jamo && QChar::combiningClass(code) == 0
            && QChar::decompositionTag(code) == QChar::NoDecomposition)
            continue;
        ++tried;
        const QString c = QString::fromUcs4(&code, 1);
        // The character ends a folder and starts a name, follows a folder named with a leading
        // jamo, and stands before a name that starts with a combining accent. For U+1161 the
        // second path matters: straight after U+1100 it would compose to U+AC00, and the "/"
        // between them has to prevent that.
        const QStringList paths{u"/d/E"_s + c + u'/' + c + u"x.bin"_s, u"/d/\u1100/"_s + c,
                                u"/d/"_s + c + u"/\u0301A"_s + c};
        for (const QString &path : paths) {
            if (keys.keyOf(path) != TargetName::foldedKey(path))
                QFAIL(qPrintable(u"U+%1 in %2"_s.arg(uint(code), 4, 16, QChar(u'0')).arg(path)));
        }
    }
    // Guards against a filter that skips too much and lets the test pass on nothing; the codes
    // below U+2000 alone are 8191.
    QVERIFY(tried > 1000);
}

// A record's owner, title target and key as intake hands them on are those worked out afresh,
// in the list's order or not, and after a title changed.
void TestFileIdentity::candidates_data()
{
    // Each letter picks a record by position: "a" is the first of the list, "c" the third.
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("retitled"); // b's title changes after the list was read
    QTest::newRow("list order") << u"abc"_s << false;
    QTest::newRow("list order, retitled") << u"abc"_s << true;
    QTest::newRow("other order") << u"cab"_s << false;
    QTest::newRow("asked twice") << u"aabbc"_s << true;
}

void TestFileIdentity::candidates()
{
    QFETCH(QString, order);
    QFETCH(bool, retitled);
    // The three differ where an owner or key could go wrong: an escaped address with a query, a
    // record without file number whose address ends in "/", and a title with a slash and a
    // combining accent.
    const QList<List::FileRef> list{record(u"1"_s, u"1"_s, u"https://h/files/a%20b.bin?x=1"_s, u"A.bin"_s, 5),
                                    record(u"1"_s, QString(), u"https://h/files/b/"_s, u"b.bin"_s, 6),
                                    record(u"1"_s, u"3"_s, u"https://h/c.bin"_s, u"dir/C\u0301.bin"_s, 7)};
    const auto titleTarget = [&](const List::file &r) -> QString { return m_folder + r.vv_title + u'/' + r.vf_title; };
    const IntakeIdentity identity({}, list, m_folder + u".torvane-partial"_s, titleTarget);
    // The list is const but its records are shared, so the title changes behind the identity's
    // back. Anything it worked out from "b.bin" must no longer be used.
    if (retitled)
        list[1]->vf_title = u"B (\u00c9).bin"_s;
    // Built on an empty list, so it has nothing prepared and works out each candidate when asked.
    const IntakeIdentity fresh({}, {}, m_folder + u".torvane-partial"_s, titleTarget);
    for (QChar which : order) {
        const List::file &r = *list[which.unicode() - u'a'];
        const IntakeIdentity::Candidate made = identity.candidate(r);
        const IntakeIdentity::Candidate expected = fresh.candidate(r);
        QCOMPARE(made.owner, FileOwner::of(r));
        QCOMPARE(made.owner, expected.owner);
        QCOMPARE(made.title, titleTarget(r));
        // Compared with the key of the target actually returned, so a new title paired with the
        // old title's key fails here.
        QCOMPARE(made.titleKey, TargetName::foldedKey(made.title));
    }
}

// A folder found missing stays so for the rest of a slice; the next slice looks again.
void TestFileIdentity::missingFolderSeenNextSlice()
{
    IntakeSnapshot snapshot(m_folder, {});
    const QString inNew = m_folder + u"new/a.bin"_s;
    const QString inOld = m_folder + u"old/a.bin"_s;
    QVERIFY(writeFile(inOld, 3));
    // This question comes while new/ does not exist, which is what the snapshot then remembers.
    QCOMPARE(snapshot.targetFileSize(inNew), std::nullopt);
    QCOMPARE(snapshot.targetFileSize(inOld), std::optional<qint64>(3));
    // old/ was already looked into before b.bin is written, and the new file still has to be
    // found: what is held for a slice is a folder's absence, not the contents of one that exists.
    QVERIFY(writeFile(m_folder + u"old/b.bin"_s, 4));
    QCOMPARE(snapshot.targetFileSize(m_folder + u"old/b.bin"_s), std::optional<qint64>(4));
    QVERIFY(writeFile(inNew, 5));
    snapshot.forgetMissingFolders();
    QCOMPARE(snapshot.targetFileSize(inNew), std::optional<qint64>(5));
    // A folder in the way, or a link, is no file.
    QVERIFY(QDir().mkpath(m_folder + u"new/dir.bin"_s));
    // The link points to a real file of 5 bytes, so an answer of 5 would mean it had been
    // followed.
    QVERIFY(QFile::link(inNew, m_folder + u"new/link.bin"_s));
    QCOMPARE(snapshot.targetFileSize(m_folder + u"new/dir.bin"_s), std::nullopt);
    QCOMPARE(snapshot.targetFileSize(m_folder + u"new/link.bin"_s), std::nullopt);
    // A file where the folder should be holds nothing; a folder reached through a link is
    // looked into as the path would be.
    QCOMPARE(snapshot.targetFileSize(inOld + u"/x.bin"_s), std::nullopt);
    QVERIFY(QFile::link(m_folder + u"old"_s, m_folder + u"linked"_s));
    QCOMPARE(snapshot.targetFileSize(m_folder + u"linked/b.bin"_s), std::optional<qint64>(4));
}

void TestFileIdentity::placedRecordsAreFoldedAndPruned()
{
    const FileOwner owner = FileOwner::of(*record(u"1"_s, u"2"_s, u"https://h/files/a.bin"_s, u"t"_s));
    const QString kept = m_folder + u"item/Case.TXT"_s;
    const QString gone = m_folder + u"item/gone.txt"_s;
    const QString unmounted = m_folder + u"not here/x.txt"_s;
    QVERIFY(writeFile(kept, 1));
    KeptOwners::setPlaced(kept, owner);
    KeptOwners::setPlaced(gone, owner);
    KeptOwners::setPlaced(unmounted, owner);
    // The record was made for "Case.TXT" and is asked for as "case.txt"; the lookup goes by folded
    // key.
    QCOMPARE(KeptOwners::placedOwner(m_folder + u"item/case.txt"_s), owner);
    // The sync has to come before the reset, so the records are in storage when the settings are
    // read again.
    UserDefaults::standard().sync();
    UserDefaults::resetForTesting(); // as the next run reads them
    // Three paths, three records: pruning has not run yet, so the missing file's record is still
    // among them.
    QCOMPARE(KeptOwners::placedOwners().size(), 3);
    KeptOwners::prunePlaced();
    QVERIFY(KeptOwners::placedOwner(kept));
    QVERIFY(!KeptOwners::placedOwner(gone));
    // A folder that is not there (a drive not mounted now) keeps its records.
    QVERIFY(KeptOwners::placedOwner(unmounted));
}

// One list taken in, row by row: the identifier and the target (inside the item's folder) each
// record gets, or "-" when it is queued already.
void TestFileIdentity::intakeRows_data()
{
    QTest::addColumn<QList<List::FileRef>>("queued");
    QTest::addColumn<QList<List::FileRef>>("list");
    QTest::addColumn<QStringList>("placedBy"); // "target=vv/vf": a file placed in an earlier run
    QTest::addColumn<QStringList>("identifiers");
    QTest::addColumn<QStringList>("targets");
    const QString a = u"https://h/files/901/video.mp4"_s;
    const QString b = u"https://h/files/902/video.mp4"_s;
    // Both addresses end in "video.mp4". The first record takes that name, the second gets one
    // derived from its numbers, and the titles do not clash.
    QTest::newRow("same address name, other file")
        << QList<List::FileRef>{}
        << QList{record(u"1"_s, u"901"_s, a, u"one.mp4"_s), record(u"1"_s, u"902"_s, b, u"two.mp4"_s)} << QStringList{}
        << QStringList{u"video.mp4"_s, u"video [1-902].mp4"_s} << QStringList{u"one.mp4"_s, u"two.mp4"_s};
    QTest::newRow("same file twice") << QList<List::FileRef>{}
                                     << QList{record(u"1"_s, u"901"_s, a, u"one.mp4"_s),
                                              record(u"1"_s, u"901"_s, a, u"one.mp4"_s)}
                                     << QStringList{} << QStringList{u"video.mp4"_s, u"-"_s}
                                     << QStringList{u"one.mp4"_s, u"-"_s};
    // The address differs from the queued one, but 1/901 is the same file, so nothing is added.
    QTest::newRow("already queued") << QList{record(u"1"_s, u"901"_s, a, u"one.mp4"_s)}
                                    << QList{record(u"1"_s, u"901"_s, b, u"one.mp4"_s)} << QStringList{}
                                    << QStringList{u"-"_s} << QStringList{u"-"_s};
    // Without a file number the address path tells: against queued entries with one or without,
    // and against an entry of the same list.
    QTest::newRow("no file number, path queued with one")
        << QList{record(u"1"_s, u"901"_s, a, u"one.mp4"_s)}
        << QList{record(u"1"_s, QString(), a + u"?t=2"_s, u"other.mp4"_s)} << QStringList{} << QStringList{u"-"_s}
        << QStringList{u"-"_s};
    QTest::newRow("no file number, path earlier in the list")
        << QList<List::FileRef>{}
        << QList{record(u"1"_s, u"901"_s, a, u"one.mp4"_s), record(u"1"_s, QString(), a, u"again.mp4"_s)}
        << QStringList{} << QStringList{u"video.mp4"_s, u"-"_s} << QStringList{u"one.mp4"_s, u"-"_s};
    QTest::newRow("file number, path queued without one")
        << QList{record(u"1"_s, QString(), a, u"one.mp4"_s)} << QList{record(u"1"_s, u"901"_s, a, u"one.mp4"_s)}
        << QStringList{} << QStringList{u"-"_s} << QStringList{u"-"_s};
    // The third record's own title is "same (2).bin". The second is handled earlier and still has
    // to leave that name free, so it moves on to (3).
    QTest::newRow("same title") << QList<List::FileRef>{}
                                << QList{record(u"1"_s, u"1"_s, u"https://h/files/a.bin"_s, u"same.bin"_s),
                                         record(u"1"_s, u"2"_s, u"https://h/files/b.bin"_s, u"same.bin"_s),
                                         record(u"1"_s, u"3"_s, u"https://h/files/c.bin"_s, u"same (2).bin"_s)}
                                << QStringList{} << QStringList{u"a.bin"_s, u"b.bin"_s, u"c.bin"_s}
                                << QStringList{u"same.bin"_s, u"same (3).bin"_s, u"same (2).bin"_s};
    // Titles clash by folded key, yet each keeps its own spelling: "case.txt" becomes "case
    // (2).txt", not "Case (2).TXT".
    QTest::newRow("titles equal after folding")
        << QList<List::FileRef>{}
        << QList{record(u"1"_s, u"1"_s, u"https://h/files/a.bin"_s, u"Case.TXT"_s),
                 record(u"1"_s, u"2"_s, u"https://h/files/b.bin"_s, u"case.txt"_s),
                 record(u"1"_s, u"3"_s, u"https://h/files/c.bin"_s, u"\u00e9.txt"_s),
                 record(u"1"_s, u"4"_s, u"https://h/files/d.bin"_s, u"e\u0301.txt"_s)}
        << QStringList{} << QStringList{u"a.bin"_s, u"b.bin"_s, u"c.bin"_s, u"d.bin"_s}
        << QStringList{u"Case.TXT"_s, u"case (2).txt"_s, u"\u00e9.txt"_s, u"e\u0301 (2).txt"_s};
    // File number and address agree but the item does not, so this is another file: it needs a
    // derived identifier and a numbered target.
    QTest::newRow("across two purchases of one title")
        << QList{record(u"1"_s, u"901"_s, a, u"video.mp4"_s)} << QList{record(u"2"_s, u"901"_s, a, u"video.mp4"_s)}
        << QStringList{} << QStringList{u"video [2-901].mp4"_s} << QStringList{u"video (2).mp4"_s};
    QTest::newRow("title placed by another file")
        << QList<List::FileRef>{} << QList{record(u"2"_s, u"5"_s, u"https://h/files/x.bin"_s, u"clip.mp4"_s)}
        << QStringList{u"clip.mp4=1/4"_s} << QStringList{u"x.bin"_s} << QStringList{u"clip (2).mp4"_s};
    // The file on disk was placed by 2/5, the record itself, so the title is not taken by a
    // stranger and needs no number.
    QTest::newRow("its own placed file") << QList<List::FileRef>{}
                                         << QList{record(u"2"_s, u"5"_s, u"https://h/files/x.bin"_s, u"clip.mp4"_s)}
                                         << QStringList{u"clip.mp4=2/5"_s} << QStringList{u"x.bin"_s}
                                         << QStringList{u"clip.mp4"_s};
    // The plain title belongs to 1/4, and the numbered file is this record's own although its case
    // differs. The search stops at (2) and spells it the record's way.
    QTest::newRow("own numbered placed file")
        << QList<List::FileRef>{} << QList{record(u"2"_s, u"5"_s, u"https://h/files/x.bin"_s, u"Clip.mp4"_s)}
        << QStringList{u"clip.mp4=1/4"_s, u"CLIP (2).mp4=2/5"_s} << QStringList{u"x.bin"_s}
        << QStringList{u"Clip (2).mp4"_s};
}

void TestFileIdentity::intakeRows()
{
    QFETCH(QList<List::FileRef>, queued);
    QFETCH(QList<List::FileRef>, list);
    QFETCH(QStringList, placedBy);
    QFETCH(QStringList, identifiers);
    QFETCH(QStringList, targets);
    const QString item = m_folder + u"item/"_s;
    for (const QString &placed : std::as_const(placedBy)) {
        const QStringList parts = placed.split(u'=');
        const QStringList numbers = parts[1].split(u'/');
        QVERIFY(writeFile(item + parts[0], 100));
        // The address is one no record of the rows uses, so whose the placed file is can be told
        // by the numbers alone.
        KeptOwners::setPlaced(item + parts[0],
                              FileOwner::of(*record(numbers[0], numbers[1], u"https://h/files/p.bin"_s, parts[0])));
    }
    QList<List::FileRef> queue;
    const auto titleTarget = [&](const List::file &r) { return item + r.vf_title; };
    {
        // Entries said to be queued get their names through an intake of their own, starting from
        // an empty queue, so they look as a real intake would have left them.
        IntakeIdentity identity({}, queued, m_folder + u".torvane-partial"_s, titleTarget);
        for (const List::FileRef &entry : std::as_const(queued)) {
            entry->file_name = identity.identifierFor(*entry);
            const QString target = identity.targetFor(*entry);
            // The entry keeps its target relative to the item's folder, so the folder is cut off
            // again.
            entry->target_name = target.mid(item.size());
            identity.appended(*entry, target);
            queue.append(entry);
        }
    }
    // A second identity starts from the finished queue, and has to learn the names in use from the
    // entries themselves.
    IntakeIdentity identity(queue, list, m_folder + u".torvane-partial"_s, titleTarget);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const List::FileRef &r = list[i];
        // Asked before any name is given: a record that is queued already must claim neither
        // identifier nor target.
        if (identity.isQueued(*r)) {
            QCOMPARE(u"-"_s, identifiers[i]);
            continue;
        }
        r->file_name = identity.identifierFor(*r);
        const QString target = identity.targetFor(*r);
        QCOMPARE(r->file_name, identifiers[i]);
        QCOMPARE(target, item + targets[i]);
        // Comes last, once the record carries its final names. This is how a later row of the same
        // list meets the record as queued and its names as taken.
        identity.appended(*r, target);
    }
}

// Kept state an earlier run left under the address name "video.mp4": whose it is decides
// whether the new record gets that name or a derived one.
void TestFileIdentity::keptState_data()
{
    QTest::addColumn<QString>("piece"); // "size", "resume", "journal" (a partial), "staged"
    QTest::addColumn<QString>("owner"); // "same", "other", "none"
    QTest::addColumn<qint64>("keptSize");
    QTest::addColumn<bool>("belongs");
    // Four pieces times four cases of ownership give 16 rows. With an owner recorded the kept size
    // is 50 both times, so the owner decides and not the size.
    for (const QString &piece : {u"size"_s, u"resume"_s, u"journal"_s, u"staged"_s}) {
        const QByteArray p = piece.toLatin1();
        QTest::addRow("%s, its own", p.constData()) << piece << u"same"_s << qint64(50) << true;
        QTest::addRow("%s, a stranger's", p.constData()) << piece << u"other"_s << qint64(50) << false;
        // Without an owner the size has to tell. A saved size of 50 agrees with a record of 100,
        // while the other pieces carry the full 100; 150 agrees with none.
        QTest::addRow("%s, old, size agrees", p.constData())
            << piece << u"none"_s << qint64(piece == u"size" ? 50 : 100) << true;
        QTest::addRow("%s, old, size differs", p.constData()) << piece << u"none"_s << qint64(150) << false;
    }
}

void TestFileIdentity::keptState()
{
    QFETCH(QString, piece);
    QFETCH(QString, owner);
    QFETCH(qint64, keptSize);
    QFETCH(bool, belongs);
    const QString partialFolder = m_folder + u".torvane-partial"_s;
    const List::FileRef r = record(u"2"_s, u"902"_s, u"https://h/files/902/video.mp4"_s, u"two.mp4"_s, 100);
    const QString name = u"video.mp4"_s;
    if (piece == u"size") {
        ResumeStore::setSavedSize(name, QString::number(keptSize));
    } else if (piece == u"resume" || piece == u"journal") {
        ResumeData data;
        // Deliberately not the record's address, so a match cannot come from comparing the two.
        data.url = QUrl(u"https://h/files/t/x"_s);
        data.folder = partialFolder;
        data.partialName = PartialStore::partialNameFor(name);
        // Matches the 10 bytes written to the partial file below, so data and file tell the same
        // story.
        data.bytesOnDisk = 10;
        data.totalLength = keptSize;
        const PartialStore store(partialFolder);
        QVERIFY(store.ensureDirectory(nullptr));
        QVERIFY(writeFile(store.partialPath(data.partialName), 10));
        // The same data goes either to the resume store or into a journal beside the partial file;
        // both must count as kept state.
        if (piece == u"resume")
            ResumeStore::save(name, data.encode());
        else
            QVERIFY(store.writeJournal(data));
    } else {
        QVERIFY(writeFile(partialFolder + u'/' + FileUtility::stagedFileName(name), keptSize));
    }
    if (owner != u"none") {
        // The stranger has the same address name and the same size, and differs in its numbers and
        // path.
        const List::FileRef other = record(u"1"_s, u"901"_s, u"https://h/files/901/video.mp4"_s, u"one.mp4"_s, 100);
        KeptOwners::setOwner(name, FileOwner::of(owner == u"same" ? *r : *other));
    }
    // Built after the kept state is laid down, as a new run would find it.
    IntakeIdentity identity({}, {r}, partialFolder, [&](const List::file &f) { return m_folder + f.vf_title; });
    // True in every row: whether something is kept under the name and whose it is are separate
    // questions.
    QVERIFY(identity.hasKeptState(name));
    QCOMPARE(identity.keptStateBelongs(name, *r), belongs);
    r->file_name = name;
    QCOMPARE(identity.identifierFor(*r), belongs ? name : u"video [2-902].mp4"_s);

    // Once a derived identifier holds kept state, it is found first in every later run.
    if (!belongs) {
        ResumeStore::setSavedSize(u"video [2-902].mp4"_s, u"10"_s);
        // Without its owner the plain name may pass as the record's again: the stranger's saved
        // size of 50 would now agree with 100. The derived name must still win, or the file would
        // change identifier between runs.
        KeptOwners::removeOwner(name);
        IntakeIdentity later({}, {r}, partialFolder, [&](const List::file &f) { return m_folder + f.vf_title; });
        QCOMPARE(later.identifierFor(*r), u"video [2-902].mp4"_s);
    }
}

void TestFileIdentity::unplacedOfOtherEntriesStay()
{
    UserDefaults::standard().setValue(FolderDisk::unplacedKey(), QVariantMap{{u"theirs"_s, u"/p/theirs"_s}});
    // Both calls below go to this one object, which is how entries it added can be told from those
    // already stored.
    FolderDisk disk;
    disk.rememberUnplaced({{u"mine"_s, u"/p/mine"_s}});
    QCOMPARE(UserDefaults::standard().mapValue(FolderDisk::unplacedKey()),
             (QVariantMap{{u"theirs"_s, u"/p/theirs"_s}, {u"mine"_s, u"/p/mine"_s}}));
    // An empty map takes back what this object stored before, and "theirs" must survive it.
    disk.rememberUnplaced({});
    QCOMPARE(UserDefaults::standard().mapValue(FolderDisk::unplacedKey()),
             (QVariantMap{{u"theirs"_s, u"/p/theirs"_s}}));
}

// Runs on QCoreApplication, without a display. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFileIdentity)
#include "tst_fileidentity.moc"
