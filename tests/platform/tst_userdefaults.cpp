/*
 * Checks a settings store that keeps its values in memory and has a writer thread bring them to
 * one file. What reached the file is judged from outside: the program starts itself with --child,
 * and readInChild() returns the line that process printed. The tests share the single standard()
 * store and its file, so init() resets both before each test. Threads, bursts, other processes and
 * a file that cannot be written are covered too.
 */
#include "platform/UserDefaults.h"

#include "SelfProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// Child modes: "--child read KEY [ENTRY]" prints the value's (or its map entry's) type and text
// as another process sees them; "--child write KEY TEXT" stores a text; "--child burst KEY N"
// sets N map entries and ends at once.
int child(const QStringList &arguments)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (arguments.value(0) == u"read"_s) {
        const QString key = arguments.value(1);
        // With an ENTRY the value comes from inside the map, but contains() below still asks about
        // the key. A map without that entry therefore gives "present|none|".
        const QVariant value = arguments.size() > 2 ? defaults.mapValue(key).value(arguments.value(2))
                                                    : defaults.value(key);
        // An invalid QVariant has no type name, hence "none". All three texts go in with one arg()
        // call, so a "%1" inside a value stays as it is.
        const QString line = u"%1|%2|%3\n"_s.arg(defaults.contains(key) ? u"present"_s : u"absent"_s,
                                                 QString::fromLatin1(value.typeName() ? value.typeName() : "none"),
                                                 value.toString());
        std::fputs(line.toUtf8().constData(), stdout);
        return 0;
    }
    if (arguments.value(0) == u"write"_s) {
        defaults.setValue(arguments.value(1), arguments.value(2));
        return 0;
    }
    if (arguments.value(0) == u"burst"_s) {
        const int count = arguments.value(2).toInt();
        // There is no sync() here: the changes have to reach the file because the process ends
        // normally.
        for (int i = 0; i < count; ++i)
            defaults.setMapEntry(arguments.value(1), QString::number(i), QString::number(i));
        return 0;
    }
    // An unknown mode gives a non-zero exit code, which readInChild() turns into "child failed".
    return 2;
}

QString readInChild(const QString &key, const QString &entry = {})
{
    QStringList arguments{u"--child"_s, u"read"_s, key};
    if (!entry.isEmpty())
        arguments.append(entry);
    const SelfProcess::Result result = SelfProcess::run(arguments);
    // The expected lines start with "present" or "absent", so this text can never match one by
    // accident.
    return result.finished && result.exitCode == 0 ? result.lines().value(0) : u"child failed"_s;
}
}

class TestUserDefaults : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Writes what the last test left, then reads the (removed) file again.
        UserDefaults::resetForTesting();
        // The file goes only after the reset, whose write would otherwise bring it back.
        QFile::remove(UserDefaults::filePath());
        // The test of the unwritable file leaves a folder at this path, which QFile::remove() does
        // not delete. Without such a folder rmdir() just returns false.
        QDir().rmdir(UserDefaults::filePath());
    }

    void fileIsNamedAfterTheBundle()
    {
        QCOMPARE(UserDefaults::filePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + u"/com.torvane.downloader.conf"_s);
    }

    void valuesRoundTrip()
    {
        UserDefaults &d = UserDefaults::standard();
        QVERIFY(!d.contains(u"downloadPath"_s));
        QCOMPARE(d.value(u"missing"_s, 7).toInt(), 7);
        d.setValue(u"downloadPath"_s, u"/tmp/x/"_s);
        QVERIFY(d.contains(u"downloadPath"_s));
        QCOMPARE(d.stringValue(u"downloadPath"_s), u"/tmp/x/"_s);
        d.setValue(u"number"_s, 12);
        QCOMPARE(d.stringValue(u"number"_s), QString()); // not a text
        d.remove(u"downloadPath"_s);
        QVERIFY(!d.contains(u"downloadPath"_s));
        d.remove(u"never-there"_s); // no error
    }

    void mapEntries()
    {
        UserDefaults &d = UserDefaults::standard();
        // Larger than 32 bits can hold, so a store that narrowed the size would be noticed.
        d.setMapEntry(u"savedResumeFileSizes"_s, u"a.bin"_s, qint64(5'000'000'000));
        d.setMapEntry(u"savedResumeFileSizes"_s, u"b.bin"_s, 2);
        d.removeMapEntry(u"savedResumeFileSizes"_s, u"b.bin"_s);
        d.removeMapEntry(u"savedResumeFileSizes"_s, u"never"_s);
        const QVariantMap map = d.mapValue(u"savedResumeFileSizes"_s);
        QCOMPARE(map.keys(), QStringList{u"a.bin"_s});
        QCOMPARE(map.value(u"a.bin"_s).toLongLong(), qint64(5'000'000'000));
        QCOMPARE(d.mapValue(u"missing"_s), QVariantMap());
    }

    void textMapCountsOnlyWhileEveryValueIsText()
    {
        UserDefaults &d = UserDefaults::standard();
        const QString key = u"sizes"_s;
        d.setTextMapEntry(key, u"a"_s, u"1"_s);
        QCOMPARE(d.textMapEntry(key, u"a"_s), std::optional<QString>(u"1"_s));
        // Once checked it is known to be texts only; a value of another kind ends that.
        d.setMapEntry(key, u"n"_s, 5);
        // The entry "a" is still a text, but one number in the map makes the whole map count as no
        // text map.
        QCOMPARE(d.textMapEntry(key, u"a"_s), std::nullopt);
        QCOMPARE(d.textMap(key), QVariantMap());
        d.removeMapEntry(key, u"n"_s);
        QCOMPARE(d.textMapEntry(key, u"a"_s), std::optional<QString>(u"1"_s));
        // A value that is no map is replaced by a new map at the next change.
        d.setValue(key, 7);
        QCOMPARE(d.textMapEntry(key, u"a"_s), std::nullopt);
        // No value means removing the entry. The key holds 7 at this point, and even a removal
        // that finds nothing leaves an empty map in its place.
        d.setTextMapEntry(key, u"b"_s, std::nullopt);
        QCOMPARE(d.value(key), QVariant(QVariantMap()));
        d.setTextMapEntry(key, u"b"_s, u"2"_s);
        QCOMPARE(d.textMap(key), (QVariantMap{{u"b"_s, u"2"_s}}));
    }

    void everyChangeReachesTheFile_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("seen");
        QTest::newRow("text") << QVariant(u"/home/u/Downloads/torvanedownload/"_s)
                              << u"present|QString|/home/u/Downloads/torvanedownload/"_s;
        // An empty text is still a value: the key must read as present, not as absent.
        QTest::newRow("empty text") << QVariant(QString()) << u"present|QString|"_s;
        // The commas must not turn the text into a list when it is read back.
        QTest::newRow("text with commas") << QVariant(u"/a, b,c/"_s) << u"present|QString|/a, b,c/"_s;
        QTest::newRow("korean") << QVariant(u"/홈/다운로드/"_s) << u"present|QString|/홈/다운로드/"_s;
        // The file does not keep the type: a bool set here is the text "false" for the next
        // process.
        QTest::newRow("false") << QVariant(false) << u"present|QString|false"_s;
    }
    void everyChangeReachesTheFile()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, seen);
        // No sync(): the writer thread writes the change within about a second.
        UserDefaults::standard().setValue(u"key"_s, value);
        // Each try starts a new child, because a process reads the file only once.
        QTRY_COMPARE_WITH_TIMEOUT(readInChild(u"key"_s), seen, 20000);
        UserDefaults::standard().remove(u"key"_s);
        QTRY_COMPARE_WITH_TIMEOUT(readInChild(u"key"_s), u"absent|none|"_s, 20000);
    }

    void burstOfChangesCostsFewWrites()
    {
        UserDefaults &d = UserDefaults::standard();
        QElapsedTimer clock;
        clock.start();
        const int before = UserDefaults::fileWritesForTesting();
        for (int i = 1; i <= 500; ++i)
            d.setMapEntry(u"savedResumeFileSizes"_s, u"a.bin"_s, QString::number(i));
        d.setMapEntry(u"savedResumeFileSizes"_s, u"b.bin"_s, u"1"_s);
        d.removeMapEntry(u"savedResumeFileSizes"_s, u"b.bin"_s);
        d.sync();
        // At most one write a second, plus the one of sync().
        const int writes = UserDefaults::fileWritesForTesting() - before;
        // The limit grows with the time taken: a run of 0.3 s may write twice, one of 2.5 s four
        // times, for 502 changes in all.
        QVERIFY2(writes >= 1 && writes <= 2 + clock.elapsed() / 1000, qPrintable(QString::number(writes)));
        QCOMPARE(readInChild(u"savedResumeFileSizes"_s, u"a.bin"_s), u"present|QString|500"_s);
        // The map is there but the entry is gone, so its removal reached the file too.
        QCOMPARE(readInChild(u"savedResumeFileSizes"_s, u"b.bin"_s), u"present|none|"_s);
        // Nothing changed: nothing to write.
        const int after = UserDefaults::fileWritesForTesting();
        // The entry already holds "500", so setting it again must not count as a change.
        d.setMapEntry(u"savedResumeFileSizes"_s, u"a.bin"_s, u"500"_s);
        d.sync();
        QCOMPARE(UserDefaults::fileWritesForTesting(), after);
    }

    void aProcessThatEndsNormallyLeavesEverythingInTheFile()
    {
        const auto result = SelfProcess::run({u"--child"_s, u"burst"_s, u"savedResumeFileSizes"_s, u"300"_s});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        // Makes this process read the file again, so the map below comes from what the child left
        // there.
        UserDefaults::resetForTesting();
        const QVariantMap map = UserDefaults::standard().mapValue(u"savedResumeFileSizes"_s);
        QCOMPARE(map.size(), 300);
        QCOMPARE(map.value(u"299"_s).toString(), u"299"_s);
    }

    void seesWhatAnotherProcessWrote()
    {
        // This read loads the store before the child writes. Without it the first load could come
        // afterwards, and the reload would prove nothing.
        QCOMPARE(UserDefaults::standard().stringValue(u"downloadPath"_s), QString());
        const auto result = SelfProcess::run({u"--child"_s, u"write"_s, u"downloadPath"_s, u"/elsewhere/"_s});
        QVERIFY(result.finished);
        // The file is read once per process: the next start (here: a reload) sees the value.
        UserDefaults::resetForTesting();
        QCOMPARE(UserDefaults::standard().stringValue(u"downloadPath"_s), u"/elsewhere/"_s);
    }

    void writeKeepsWhatAnotherProcessWroteMeanwhile()
    {
        UserDefaults &d = UserDefaults::standard();
        // The store in this process knows only "mine". The child then adds "theirs" to the file,
        // so a later write that simply replaced the file with this process's values would lose it.
        d.setValue(u"mine"_s, u"1"_s);
        d.sync();
        const auto result = SelfProcess::run({u"--child"_s, u"write"_s, u"theirs"_s, u"2"_s});
        QVERIFY(result.finished);
        d.setValue(u"mine"_s, u"3"_s);
        d.sync();
        QCOMPARE(readInChild(u"theirs"_s), u"present|QString|2"_s);
        QCOMPARE(readInChild(u"mine"_s), u"present|QString|3"_s);
    }

    void twoThreadsWriteOneMap()
    {
        constexpr int perThread = 150;
        UserDefaults &d = UserDefaults::standard();
        // Two threads fill one map while the main thread changes another key. The prefixes keep
        // the entries apart, as in g0 and t0, so a lost update shows as fewer than 300 entries.
        auto writer = [&](QChar prefix) {
            return QThread::create([&d, prefix] {
                for (int i = 0; i < perThread; ++i) {
                    d.setMapEntry(u"savedResumeFileSizes"_s, prefix + QString::number(i), i);
                    // The result is not needed: the read is there to run against the main thread's
                    // writes to the same key.
                    d.value(u"downloadPath"_s);
                }
            });
        };
        std::unique_ptr<QThread> gui(writer(u'g'));
        std::unique_ptr<QThread> transfer(writer(u't'));
        gui->start();
        transfer->start();
        for (int i = 0; i < perThread; ++i)
            d.setValue(u"downloadPath"_s, u"/p%1/"_s.arg(i));
        QVERIFY(gui->wait(60000));
        QVERIFY(transfer->wait(60000));
        // Comes after both threads have ended, so it covers their last changes as well.
        d.sync();
        const QVariantMap map = d.mapValue(u"savedResumeFileSizes"_s);
        QCOMPARE(map.size(), 2 * perThread);
        QCOMPARE(map.value(u"t149"_s).toInt(), 149);
        // And another process reads the same map from the file.
        QCOMPARE(readInChild(u"downloadPath"_s), u"present|QString|/p%1/"_s.arg(perThread - 1));
    }

    void unwritableFileIsReportedAndTheProcessGoesOn()
    {
        // A folder where the file should be: it cannot be written, even by root.
        QVERIFY(QDir().mkpath(UserDefaults::filePath()));
        // The failed write must cost the child neither its normal end nor its exit code 0, and
        // must be reported in exactly one line.
        const auto result = SelfProcess::run({u"--child"_s, u"write"_s, u"downloadPath"_s, u"/x/"_s});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.lines(),
                 QStringList{u"Error : the settings file %1 could not be written"_s.arg(UserDefaults::filePath())});
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The application object comes first because arguments() needs it. mid(2) drops the program
    // name and "--child", so child() finds the mode at 0 and the key at 1.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(app.arguments().mid(2));
    TestUserDefaults test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_userdefaults.moc"
