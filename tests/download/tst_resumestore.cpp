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
#include <unistd.h>

class TestResumeStore : public QObject
{
    Q_OBJECT

private:
    static QString folder() { return ZubDownloader::resumeFolderPath(); }
    static void writeRaw(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The settings file as another process would see it.
    static QVariant storedValue()
    {
        UserDefaults::resetForTesting();
        QSettings settings(UserDefaults::filePath(), QSettings::IniFormat);
        return settings.value(QStringLiteral("savedResumeFileSizes"));
    }

private slots:
    void init()
    {
        QDir(folder()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
        UserDefaults::standard().remove(QStringLiteral("savedResumeFileSizes"));
        UserDefaults::standard().sync();
    }

    void folderIsUnderDocuments()
    {
        QCOMPARE(folder(), SearchPaths::documentsDirectory() + QStringLiteral("/resumedata/"));
        QVERIFY(folder().startsWith(QDir::homePath()));
    }

    void saveTakeRoundTrip()
    {
        const QByteArray blob("\x00\x01resume\xff", 9);
        ZubDownloader::saveResumeData(QStringLiteral("movie.mp4"), blob);
        QCOMPARE(QFileInfo(folder() + QStringLiteral("movie.mp4")).size(), blob.size());
        const auto taken = ZubDownloader::takeResumeData(QStringLiteral("movie.mp4"));
        QVERIFY(taken);
        QCOMPARE(*taken, blob);
        // Consumed by the read.
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("movie.mp4")));
        QVERIFY(!ZubDownloader::takeResumeData(QStringLiteral("movie.mp4")));
    }

    void fullDiskLeavesNoShortBlob()
    {
        const QByteArray blob(4000, 'r');
        // The blob cannot be written whole.
        FileSizeLimit fullDisk(16);
        QVERIFY(fullDisk.isSet());
        ZubDownloader::saveResumeData(QStringLiteral("full"), blob);
        fullDisk.lift();
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("full")));
    }

    void saveReplacesAndNoneDeletes()
    {
        ZubDownloader::saveResumeData(QStringLiteral("a"), QByteArray("first, longer"));
        ZubDownloader::saveResumeData(QStringLiteral("a"), QByteArray("2nd"));
        QFile f(folder() + QStringLiteral("a"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("2nd"));
        f.close();
        ZubDownloader::saveResumeData(QStringLiteral("a"), std::nullopt);
        QVERIFY(!f.exists());
        // Deleting what is not there is no error.
        StdoutCapture out;
        ZubDownloader::saveResumeData(QStringLiteral("a"), std::nullopt);
        QVERIFY(out.lines().isEmpty());
    }

    void emptyDataIsStillResumeData()
    {
        ZubDownloader::saveResumeData(QStringLiteral("e"), QByteArray());
        const auto taken = ZubDownloader::takeResumeData(QStringLiteral("e"));
        QVERIFY(taken);
        QVERIFY(taken->isEmpty());
    }

    void percentSignKeptLiterally()
    {
        const QString id = QStringLiteral("50%25 off %s %@.mp4");
        ZubDownloader::saveResumeData(id, QByteArray("x"));
        QVERIFY(QFileInfo::exists(folder() + id));
        QCOMPARE(ZubDownloader::resumeDataFilePath(id), folder() + id);
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{id});
    }

    void koreanIdentifier()
    {
        const QString id = QStringLiteral("한글 파일.mkv");
        ZubDownloader::saveResumeData(id, QByteArray("k"));
        QVERIFY(QFileInfo::exists(folder() + id));
        QCOMPARE(*ZubDownloader::takeResumeData(id), QByteArray("k"));
    }

    void unusableIdentifiers_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dotdot") << QStringLiteral("..");
        QTest::newRow("slash") << QStringLiteral("/");
        QTest::newRow("climb") << QStringLiteral("../../escape");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
        QTest::newRow("inner slash") << QStringLiteral("a/b");
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        QTest::newRow("too long") << QString(300, u'x');
    }

    void unusableIdentifiers()
    {
        QFETCH(QString, identifier);
        const QString path = ZubDownloader::resumeDataFilePath(identifier);
        const QFileInfo info(path);
        QCOMPARE(QDir(info.absolutePath()).canonicalPath(), QDir(folder()).canonicalPath());
        QVERIFY(info.fileName() != u"." && info.fileName() != u".." && !info.fileName().isEmpty());

        ZubDownloader::saveResumeData(identifier, QByteArray("data"));
        const QStringList files = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 1);
        QCOMPARE(folder() + files.first(), path);
        QCOMPARE(*ZubDownloader::takeResumeData(identifier), QByteArray("data"));
        QVERIFY(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Nothing appeared beside the folder either.
        QVERIFY(!QFileInfo::exists(SearchPaths::documentsDirectory() + QStringLiteral("/escape")));
    }

    void unusableIdentifiersDoNotCollide()
    {
        const QStringList ids{QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("/"),
                              QStringLiteral("a/b")};
        QSet<QString> paths;
        for (const QString &id : ids)
            paths.insert(ZubDownloader::resumeDataFilePath(id));
        QCOMPARE(paths.size(), ids.size());
    }

    void missingFolderPrintsAndGoesOn()
    {
        QVERIFY(QDir(folder()).removeRecursively());
        StdoutCapture out;
        ZubDownloader::saveResumeData(QStringLiteral("x"), QByteArray("data"));
        QVERIFY(!QFileInfo::exists(folder())); // never created by the store
        QVERIFY(!out.lines().isEmpty());
        QVERIFY(!ZubDownloader::takeResumeData(QStringLiteral("x")));
    }

    void unreadableFileIsNotUsed()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QString path = folder() + QStringLiteral("locked");
        writeRaw(path, "secret");
        QFile::setPermissions(path, QFileDevice::Permissions());
        StdoutCapture out;
        QVERIFY(!ZubDownloader::takeResumeData(QStringLiteral("locked")));
        QVERIFY(QFileInfo::exists(path)); // the file stays
        QVERIFY(!out.lines().isEmpty());
    }

    void directoryInTheWayIsNotUsed()
    {
        const QString path = folder() + QStringLiteral("dir.bin");
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inner")));
        StdoutCapture out;
        QVERIFY(!ZubDownloader::takeResumeData(QStringLiteral("dir.bin")));
        ZubDownloader::saveResumeData(QStringLiteral("dir.bin"), QByteArray("data"));
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QFileInfo::exists(path + QStringLiteral("/inner")));
        QCOMPARE(out.lines().size(), 2); // one error line for each
    }

    void unremovableFileIsNotUsed()
    {
        if (::geteuid() == 0)
            QSKIP("root removes every file");
        writeRaw(folder() + QStringLiteral("stuck"), "bytes");
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        StdoutCapture out;
        const auto taken = ZubDownloader::takeResumeData(QStringLiteral("stuck"));
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!taken);
        QVERIFY(QFileInfo::exists(folder() + QStringLiteral("stuck")));
        QVERIFY(!out.lines().isEmpty());
    }

    void sizeEntrySetGetRemove()
    {
        QVERIFY(!ZubDownloader::savedResumeFileSize(QStringLiteral("f")));
        ZubDownloader::setSavedResumeFileSize(QStringLiteral("f"), QStringLiteral("1234"));
        ZubDownloader::setSavedResumeFileSize(QStringLiteral("g"), QStringLiteral("5"));
        QCOMPARE(ZubDownloader::savedResumeFileSize(QStringLiteral("f")),
                 std::optional<QString>(QStringLiteral("1234")));
        // Flushed: another reader of the settings file sees it.
        const QVariantMap stored = storedValue().toMap();
        QCOMPARE(stored.value(QStringLiteral("f")).toString(), QStringLiteral("1234"));
        QCOMPARE(stored.value(QStringLiteral("g")).toString(), QStringLiteral("5"));

        ZubDownloader::setSavedResumeFileSize(QStringLiteral("f"), std::nullopt);
        QVERIFY(!ZubDownloader::savedResumeFileSize(QStringLiteral("f")));
        QCOMPARE(ZubDownloader::savedResumeFileSize(QStringLiteral("g")), std::optional<QString>(QStringLiteral("5")));
        QVERIFY(!storedValue().toMap().contains(QStringLiteral("f")));
    }

    void sizeEntryWithPercentAndSlash()
    {
        const QString id = QStringLiteral("%d/%@ 100%.mp4");
        ZubDownloader::setSavedResumeFileSize(id, QStringLiteral("77"));
        QCOMPARE(ZubDownloader::savedResumeFileSize(id), std::optional<QString>(QStringLiteral("77")));
    }

    void nonMapValueReplaced_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("number") << QVariant(42);
        QTest::newRow("text") << QVariant(QStringLiteral("not a map"));
        QTest::newRow("list") << QVariant(QStringList{QStringLiteral("a")});
        QTest::newRow("map of numbers") << QVariant(QVariantMap{{QStringLiteral("f"), 10}});
    }

    void nonMapValueReplaced()
    {
        QFETCH(QVariant, stored);
        UserDefaults::standard().setValue(QStringLiteral("savedResumeFileSizes"), stored);
        QVERIFY(!ZubDownloader::savedResumeFileSize(QStringLiteral("f")));
        ZubDownloader::setSavedResumeFileSize(QStringLiteral("new"), QStringLiteral("9"));
        const QVariant now = storedValue();
        QCOMPARE(now.typeId(), int(QMetaType::QVariantMap));
        QCOMPARE(now.toMap(), (QVariantMap{{QStringLiteral("new"), QStringLiteral("9")}}));
    }

    void removeOnNonMapStoresEmptyMap()
    {
        UserDefaults::standard().setValue(QStringLiteral("savedResumeFileSizes"), 7);
        ZubDownloader::setSavedResumeFileSize(QStringLiteral("x"), std::nullopt);
        const QVariant now = storedValue();
        QCOMPARE(now.typeId(), int(QMetaType::QVariantMap));
        QVERIFY(now.toMap().isEmpty());
    }

    void sizeEntryTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("plain") << QStringLiteral("10000000") << qint64(10000000);
        QTest::newRow("zero") << QStringLiteral("0") << qint64(0);
        QTest::newRow("plus") << QStringLiteral("+12") << qint64(12);
        QTest::newRow("minus") << QStringLiteral("-3") << qint64(-3);
        QTest::newRow("leading zeros") << QStringLiteral("007") << qint64(7);
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("sign only") << QStringLiteral("-") << qint64(0);
        QTest::newRow("letters") << QStringLiteral("abc") << qint64(0);
        QTest::newRow("trailing letter") << QStringLiteral("12a") << qint64(0);
        QTest::newRow("leading blank") << QStringLiteral(" 12") << qint64(0);
        QTest::newRow("trailing blank") << QStringLiteral("12 ") << qint64(0);
        QTest::newRow("fraction") << QStringLiteral("1.5") << qint64(0);
        QTest::newRow("exponent") << QStringLiteral("1e3") << qint64(0);
        QTest::newRow("hex") << QStringLiteral("0x10") << qint64(0);
        QTest::newRow("max") << QStringLiteral("9223372036854775807") << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << QStringLiteral("-9223372036854775808") << std::numeric_limits<qint64>::min();
        QTest::newRow("overflow") << QStringLiteral("9223372036854775808") << qint64(0);
        QTest::newRow("huge") << QStringLiteral("99999999999999999999999") << qint64(0);
        QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0662") << qint64(0);
    }

    void sizeEntryTexts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, bytes);
        QCOMPARE(ResumeStore::parseSize(text), bytes);
    }
};

QTEST_GUILESS_MAIN(TestResumeStore)
#include "tst_resumestore.moc"
