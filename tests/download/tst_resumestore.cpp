// The resume store: resume-data files per identifier and the "savedResumeFileSizes" map, on
// the real settings file in the test's temporary home.
#include "FileSizeLimit.h"
#include "StdoutCapture.h"
#include "download/ResumeStore.h"
#include "download/ZubDownloader.h"
#include "platform/SearchPaths.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSet>
#include <QTest>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Each test works on the store's real folder and settings entry, both emptied by init, so no test
// may rely on what another one left behind.
class TestResumeStore : public QObject
{
    Q_OBJECT

private:
    static QString folder() { return ResumeStore::folderPath(); }
    // Bypasses the store to plant a file. QVERIFY needs a function returning void, and when it
    // fails it leaves only this helper. The bytes are flushed when f goes out of scope.
    static void writeRaw(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The settings file as another process would see it.
    static QVariant storedValue()
    {
        // The reset comes before the read because QSettings objects on one file share pending
        // changes within a process; the point is to see what reached the disk.
        UserDefaults::resetForTesting();
        QSettings settings(UserDefaults::filePath(), QSettings::IniFormat);
        return settings.value(u"savedResumeFileSizes"_s);
    }

private slots:
    void init()
    {
        // Also clears folders that a test put in the way of a blob. It can only succeed if the
        // folder is writable, which unremovableFileIsNotUsed therefore restores.
        QDir(folder()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
        UserDefaults::standard().remove(u"savedResumeFileSizes"_s);
        UserDefaults::standard().sync();
    }

    void folderIsUnderDocuments()
    {
        // The trailing slash belongs to the path, which is why the tests can append a file name
        // directly.
        QCOMPARE(folder(), SearchPaths::documentsDirectory() + u"/resumedata/"_s);
        QVERIFY(folder().startsWith(QDir::homePath()));
    }

    void saveTakeRoundTrip()
    {
        // The length is given because the blob starts with a zero byte: read as a C string it
        // would be empty. One zero, one 0x01, six letters and one 0xff make 9.
        const QByteArray blob("\x00\x01resume\xff", 9);
        ResumeStore::save(u"movie.mp4"_s, blob);
        QCOMPARE(QFileInfo(folder() + u"movie.mp4"_s).size(), blob.size());
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(folder() + u"movie.mp4"_s).constData(), &st), 0);
        // The mask 07777 takes in the set-id and sticky bits too, so exactly 0600 and nothing else
        // passes.
        QCOMPARE(st.st_mode & 07777, mode_t(0600)); // the user's own: it holds a signed address
        const auto taken = ResumeStore::take(u"movie.mp4"_s);
        QVERIFY(taken);
        QCOMPARE(*taken, blob);
        // Consumed by the read.
        QVERIFY(!QFileInfo::exists(folder() + u"movie.mp4"_s));
        QVERIFY(!ResumeStore::take(u"movie.mp4"_s));
    }

    void fullDiskLeavesNoShortBlob()
    {
        // 4000 bytes against a limit of 16, so the write breaks off partway. A shortened blob left
        // behind would later be handed out by take() as if it were whole.
        const QByteArray blob(4000, 'r');
        // The blob cannot be written whole.
        FileSizeLimit fullDisk(16);
        QVERIFY(fullDisk.isSet());
        ResumeStore::save(u"full"_s, blob);
        // Lifted before the check, so that a failure message or a later test is not cut short by
        // the same limit.
        fullDisk.lift();
        QVERIFY(!QFileInfo::exists(folder() + u"full"_s));
    }

    void saveReplacesAndNoneDeletes()
    {
        // The first blob is longer on purpose: writing over it without truncating would leave
        // "2ndst, longer".
        ResumeStore::save(u"a"_s, QByteArray("first, longer"));
        ResumeStore::save(u"a"_s, QByteArray("2nd"));
        QFile f(folder() + u"a"_s);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("2nd"));
        f.close();
        ResumeStore::save(u"a"_s, std::nullopt);
        QVERIFY(!f.exists());
        // Deleting what is not there is no error.
        StdoutCapture out;
        ResumeStore::save(u"a"_s, std::nullopt);
        QVERIFY(out.lines().isEmpty());
    }

    void emptyDataIsStillResumeData()
    {
        // An empty array is a value and is stored as an empty file; only std::nullopt means there
        // is no resume data and deletes.
        ResumeStore::save(u"e"_s, QByteArray());
        const auto taken = ResumeStore::take(u"e"_s);
        QVERIFY(taken);
        QVERIFY(taken->isEmpty());
    }

    void percentSignKeptLiterally()
    {
        // Neither percent decoding nor format expansion may touch the name: "%25" must not become
        // "%", and "%s" and "%@" must survive as typed.
        const QString id = u"50%25 off %s %@.mp4"_s;
        ResumeStore::save(id, QByteArray("x"));
        QVERIFY(QFileInfo::exists(folder() + id));
        QCOMPARE(ResumeStore::filePath(id), folder() + id);
        // Hidden files are listed as well, so a temporary file left over from saving would show up
        // here.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{id});
    }

    void koreanIdentifier()
    {
        const QString id = u"한글 파일.mkv"_s;
        ResumeStore::save(id, QByteArray("k"));
        QVERIFY(QFileInfo::exists(folder() + id));
        QCOMPARE(*ResumeStore::take(id), QByteArray("k"));
    }

    void unusableIdentifiers_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << u"."_s;
        QTest::newRow("dotdot") << u".."_s;
        QTest::newRow("slash") << u"/"_s;
        QTest::newRow("climb") << u"../../escape"_s;
        QTest::newRow("absolute") << u"/etc/passwd"_s;
        QTest::newRow("inner slash") << u"a/b"_s;
        // Handled as a C string this name would end at the zero character and share the file of an
        // identifier "a".
        QTest::newRow("nul") << u"a"_s + QChar(0) + u"b"_s;
        // Linux file systems commonly allow 255 bytes for a name, so 300 characters cannot be used
        // as they stand.
        QTest::newRow("too long") << QString(300, u'x');
    }

    void unusableIdentifiers()
    {
        QFETCH(QString, identifier);
        const QString path = ResumeStore::filePath(identifier);
        const QFileInfo info(path);
        // Whatever the identifier holds, the file must lie directly in the folder. canonicalPath
        // resolves dots and links and is empty for a folder that does not exist, so an invented
        // subfolder fails too.
        QCOMPARE(QDir(info.absolutePath()).canonicalPath(), QDir(folder()).canonicalPath());
        QVERIFY(info.fileName() != u"." && info.fileName() != u".." && !info.fileName().isEmpty());

        ResumeStore::save(identifier, QByteArray("data"));
        const QStringList files = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 1);
        // save() must write to the very path that filePath() names, and take() below must find it
        // there by the same identifier.
        QCOMPARE(folder() + files.first(), path);
        QCOMPARE(*ResumeStore::take(identifier), QByteArray("data"));
        QVERIFY(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Nothing appeared beside the folder either.
        QVERIFY(!QFileInfo::exists(SearchPaths::documentsDirectory() + u"/escape"_s));
    }

    void unusableIdentifiersDoNotCollide()
    {
        // Replacing bad characters by a fixed one could map several of these to one name, and one
        // download would then consume the resume data of another. The set drops duplicates, so
        // equal sizes prove the paths differ.
        const QStringList ids{QString(), u"."_s, u".."_s, u"/"_s, u"a/b"_s};
        QSet<QString> paths;
        for (const QString &id : ids)
            paths.insert(ResumeStore::filePath(id));
        QCOMPARE(paths.size(), ids.size());
    }

    void missingFolderPrintsAndGoesOn()
    {
        QVERIFY(QDir(folder()).removeRecursively());
        StdoutCapture out;
        ResumeStore::save(u"x"_s, QByteArray("data"));
        QVERIFY(!QFileInfo::exists(folder())); // never created by the store
        QVERIFY(!out.lines().isEmpty());
        QVERIFY(!ResumeStore::take(u"x"_s));
    }

    void unreadableFileIsNotUsed()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QString path = folder() + u"locked"_s;
        writeRaw(path, "secret");
        // No permission bits at all. Root may read the file regardless, hence the skip above.
        QFile::setPermissions(path, QFileDevice::Permissions());
        StdoutCapture out;
        QVERIFY(!ResumeStore::take(u"locked"_s));
        QVERIFY(QFileInfo::exists(path)); // the file stays
        QVERIFY(!out.lines().isEmpty());
    }

    void directoryInTheWayIsNotUsed()
    {
        const QString path = folder() + u"dir.bin"_s;
        // The inner folder makes the obstacle non-empty, so a plain remove cannot clear it, and
        // shows afterwards that its content was left alone.
        QVERIFY(QDir().mkpath(path + u"/inner"_s));
        StdoutCapture out;
        QVERIFY(!ResumeStore::take(u"dir.bin"_s));
        ResumeStore::save(u"dir.bin"_s, QByteArray("data"));
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QFileInfo::exists(path + u"/inner"_s));
        QCOMPARE(out.lines().size(), 2); // one error line for each
    }

    void unremovableFileIsNotUsed()
    {
        if (::geteuid() == 0)
            QSKIP("root removes every file");
        writeRaw(folder() + u"stuck"_s, "bytes");
        // Deleting a file needs write permission on its folder, not on the file. The blob can
        // still be read here but no longer removed.
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        StdoutCapture out;
        const auto taken = ResumeStore::take(u"stuck"_s);
        // Restored before the first check, since a failing check returns at once and init could
        // not empty the folder for the next test.
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Data that cannot be removed is withheld although it was readable; otherwise each later
        // start would be given the same blob again.
        QVERIFY(!taken);
        QVERIFY(QFileInfo::exists(folder() + u"stuck"_s));
        QVERIFY(!out.lines().isEmpty());
    }

    void sizeEntrySetGetRemove()
    {
        QVERIFY(!ResumeStore::savedSize(u"f"_s));
        ResumeStore::setSavedSize(u"f"_s, u"1234"_s);
        ResumeStore::setSavedSize(u"g"_s, u"5"_s);
        QCOMPARE(ResumeStore::savedSize(u"f"_s), std::optional<QString>(u"1234"_s));
        // Flushed: another reader of the settings file sees it.
        const QVariantMap stored = storedValue().toMap();
        QCOMPARE(stored.value(u"f"_s).toString(), u"1234"_s);
        QCOMPARE(stored.value(u"g"_s).toString(), u"5"_s);

        // Removes one key and writes the rest back: the entry for "g" must survive, and the file
        // must lose "f" as well.
        ResumeStore::setSavedSize(u"f"_s, std::nullopt);
        QVERIFY(!ResumeStore::savedSize(u"f"_s));
        QCOMPARE(ResumeStore::savedSize(u"g"_s), std::optional<QString>(u"5"_s));
        QVERIFY(!storedValue().toMap().contains(u"f"_s));
    }

    void sizeEntryWithPercentAndSlash()
    {
        // In a QSettings key a slash opens a group. Identifiers are keys inside one stored map
        // instead, so the slash stays part of the name.
        const QString id = u"%d/%@ 100%.mp4"_s;
        ResumeStore::setSavedSize(id, u"77"_s);
        QCOMPARE(ResumeStore::savedSize(id), std::optional<QString>(u"77"_s));
    }

    void nonMapValueReplaced_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("number") << QVariant(42);
        QTest::newRow("text") << QVariant(u"not a map"_s);
        QTest::newRow("list") << QVariant(QStringList{u"a"_s});
        // A real map, but its value is a number and not text. It counts as unusable as a whole:
        // savedSize finds nothing for "f", and the next write drops that key.
        QTest::newRow("map of numbers") << QVariant(QVariantMap{{u"f"_s, 10}});
    }

    void nonMapValueReplaced()
    {
        QFETCH(QVariant, stored);
        UserDefaults::standard().setValue(u"savedResumeFileSizes"_s, stored);
        QVERIFY(!ResumeStore::savedSize(u"f"_s));
        ResumeStore::setSavedSize(u"new"_s, u"9"_s);
        const QVariant now = storedValue();
        QCOMPARE(now.typeId(), int(QMetaType::QVariantMap));
        // The extra brackets keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(now.toMap(), (QVariantMap{{u"new"_s, u"9"_s}}));
    }

    void removeOnNonMapStoresEmptyMap()
    {
        // Removing from something that is not a map still repairs it: the 7 gives way to an empty
        // map.
        UserDefaults::standard().setValue(u"savedResumeFileSizes"_s, 7);
        ResumeStore::setSavedSize(u"x"_s, std::nullopt);
        const QVariant now = storedValue();
        QCOMPARE(now.typeId(), int(QMetaType::QVariantMap));
        QVERIFY(now.toMap().isEmpty());
    }

    void sizeEntryTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("plain") << u"10000000"_s << qint64(10000000);
        QTest::newRow("zero") << u"0"_s << qint64(0);
        QTest::newRow("plus") << u"+12"_s << qint64(12);
        QTest::newRow("minus") << u"-3"_s << qint64(-3);
        QTest::newRow("leading zeros") << u"007"_s << qint64(7);
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("sign only") << u"-"_s << qint64(0);
        QTest::newRow("letters") << u"abc"_s << qint64(0);
        // The text is taken whole or not at all; a reader that stops at the first bad character
        // would return 12.
        QTest::newRow("trailing letter") << u"12a"_s << qint64(0);
        QTest::newRow("leading blank") << u" 12"_s << qint64(0);
        QTest::newRow("trailing blank") << u"12 "_s << qint64(0);
        QTest::newRow("fraction") << u"1.5"_s << qint64(0);
        QTest::newRow("exponent") << u"1e3"_s << qint64(0);
        QTest::newRow("hex") << u"0x10"_s << qint64(0);
        QTest::newRow("max") << u"9223372036854775807"_s << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << u"-9223372036854775808"_s << std::numeric_limits<qint64>::min();
        // One above the largest qint64. The result is 0, not the nearest limit, so an absurd entry
        // subtracts nothing from the bytes counted.
        QTest::newRow("overflow") << u"9223372036854775808"_s << qint64(0);
        QTest::newRow("huge") << u"99999999999999999999999"_s << qint64(0);
        // These characters are the digits 1 and 2 in another script; only ASCII digits count.
        QTest::newRow("arabic-indic digits") << u"\u0661\u0662"_s << qint64(0);
    }

    void sizeEntryTexts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, bytes);
        // Zero stands both for a real "0" and for unusable text, so the caller cannot tell them
        // apart.
        QCOMPARE(ResumeStore::parseSize(text), bytes);
    }
};

QTEST_GUILESS_MAIN(TestResumeStore)
#include "tst_resumestore.moc"
