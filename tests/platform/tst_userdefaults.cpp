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

namespace {
// Child modes: "--child read KEY [ENTRY]" prints the value's (or its map entry's) type and text
// as another process sees them; "--child write KEY TEXT" stores a text; "--child burst KEY N"
// sets N map entries and ends at once.
int child(const QStringList &arguments)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (arguments.value(0) == QStringLiteral("read")) {
        const QString key = arguments.value(1);
        const QVariant value = arguments.size() > 2 ? defaults.mapValue(key).value(arguments.value(2))
                                                    : defaults.value(key);
        const QString line = QStringLiteral("%1|%2|%3\n")
                                 .arg(defaults.contains(key) ? QStringLiteral("present") : QStringLiteral("absent"),
                                      QString::fromLatin1(value.typeName() ? value.typeName() : "none"),
                                      value.toString());
        std::fputs(line.toUtf8().constData(), stdout);
        return 0;
    }
    if (arguments.value(0) == QStringLiteral("write")) {
        defaults.setValue(arguments.value(1), arguments.value(2));
        return 0;
    }
    if (arguments.value(0) == QStringLiteral("burst")) {
        const int count = arguments.value(2).toInt();
        for (int i = 0; i < count; ++i)
            defaults.setMapEntry(arguments.value(1), QString::number(i), QString::number(i));
        return 0;
    }
    return 2;
}

QString readInChild(const QString &key, const QString &entry = {})
{
    QStringList arguments{QStringLiteral("--child"), QStringLiteral("read"), key};
    if (!entry.isEmpty())
        arguments.append(entry);
    const SelfProcess::Result result = SelfProcess::run(arguments);
    return result.finished && result.exitCode == 0 ? result.lines().value(0) : QStringLiteral("child failed");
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
        QFile::remove(UserDefaults::filePath());
        QDir().rmdir(UserDefaults::filePath());
    }

    void fileIsNamedAfterTheBundle()
    {
        QCOMPARE(UserDefaults::filePath(),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/com.torvane.downloader.conf"));
    }

    void valuesRoundTrip()
    {
        UserDefaults &d = UserDefaults::standard();
        QVERIFY(!d.contains(QStringLiteral("downloadPath")));
        QCOMPARE(d.value(QStringLiteral("missing"), 7).toInt(), 7);
        d.setValue(QStringLiteral("downloadPath"), QStringLiteral("/tmp/x/"));
        QVERIFY(d.contains(QStringLiteral("downloadPath")));
        QCOMPARE(d.stringValue(QStringLiteral("downloadPath")), QStringLiteral("/tmp/x/"));
        d.setValue(QStringLiteral("number"), 12);
        QCOMPARE(d.stringValue(QStringLiteral("number")), QString()); // not a text
        d.remove(QStringLiteral("downloadPath"));
        QVERIFY(!d.contains(QStringLiteral("downloadPath")));
        d.remove(QStringLiteral("never-there")); // no error
    }

    void mapEntries()
    {
        UserDefaults &d = UserDefaults::standard();
        d.setMapEntry(QStringLiteral("savedResumeFileSizes"), QStringLiteral("a.bin"), qint64(5'000'000'000));
        d.setMapEntry(QStringLiteral("savedResumeFileSizes"), QStringLiteral("b.bin"), 2);
        d.removeMapEntry(QStringLiteral("savedResumeFileSizes"), QStringLiteral("b.bin"));
        d.removeMapEntry(QStringLiteral("savedResumeFileSizes"), QStringLiteral("never"));
        const QVariantMap map = d.mapValue(QStringLiteral("savedResumeFileSizes"));
        QCOMPARE(map.keys(), QStringList{QStringLiteral("a.bin")});
        QCOMPARE(map.value(QStringLiteral("a.bin")).toLongLong(), qint64(5'000'000'000));
        QCOMPARE(d.mapValue(QStringLiteral("missing")), QVariantMap());
    }

    void textMapCountsOnlyWhileEveryValueIsText()
    {
        UserDefaults &d = UserDefaults::standard();
        const QString key = QStringLiteral("sizes");
        d.setTextMapEntry(key, QStringLiteral("a"), QStringLiteral("1"));
        QCOMPARE(d.textMapEntry(key, QStringLiteral("a")), std::optional<QString>(QStringLiteral("1")));
        // Once checked it is known to be texts only; a value of another kind ends that.
        d.setMapEntry(key, QStringLiteral("n"), 5);
        QCOMPARE(d.textMapEntry(key, QStringLiteral("a")), std::nullopt);
        QCOMPARE(d.textMap(key), QVariantMap());
        d.removeMapEntry(key, QStringLiteral("n"));
        QCOMPARE(d.textMapEntry(key, QStringLiteral("a")), std::optional<QString>(QStringLiteral("1")));
        // A value that is no map is replaced by a new map at the next change.
        d.setValue(key, 7);
        QCOMPARE(d.textMapEntry(key, QStringLiteral("a")), std::nullopt);
        d.setTextMapEntry(key, QStringLiteral("b"), std::nullopt);
        QCOMPARE(d.value(key), QVariant(QVariantMap()));
        d.setTextMapEntry(key, QStringLiteral("b"), QStringLiteral("2"));
        QCOMPARE(d.textMap(key), (QVariantMap{{QStringLiteral("b"), QStringLiteral("2")}}));
    }

    void everyChangeReachesTheFile_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("seen");
        QTest::newRow("text") << QVariant(QStringLiteral("/home/u/Downloads/torvanedownload/"))
                              << QStringLiteral("present|QString|/home/u/Downloads/torvanedownload/");
        QTest::newRow("empty text") << QVariant(QString()) << QStringLiteral("present|QString|");
        QTest::newRow("text with commas")
            << QVariant(QStringLiteral("/a, b,c/")) << QStringLiteral("present|QString|/a, b,c/");
        QTest::newRow("korean") << QVariant(QStringLiteral("/홈/다운로드/"))
                                << QStringLiteral("present|QString|/홈/다운로드/");
        QTest::newRow("false") << QVariant(false) << QStringLiteral("present|QString|false");
    }
    void everyChangeReachesTheFile()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, seen);
        // No sync(): the writer thread writes the change within about a second.
        UserDefaults::standard().setValue(QStringLiteral("key"), value);
        QTRY_COMPARE_WITH_TIMEOUT(readInChild(QStringLiteral("key")), seen, 20000);
        UserDefaults::standard().remove(QStringLiteral("key"));
        QTRY_COMPARE_WITH_TIMEOUT(readInChild(QStringLiteral("key")), QStringLiteral("absent|none|"), 20000);
    }

    void burstOfChangesCostsFewWrites()
    {
        UserDefaults &d = UserDefaults::standard();
        QElapsedTimer clock;
        clock.start();
        const int before = UserDefaults::fileWritesForTesting();
        for (int i = 1; i <= 500; ++i)
            d.setMapEntry(QStringLiteral("savedResumeFileSizes"), QStringLiteral("a.bin"), QString::number(i));
        d.setMapEntry(QStringLiteral("savedResumeFileSizes"), QStringLiteral("b.bin"), QStringLiteral("1"));
        d.removeMapEntry(QStringLiteral("savedResumeFileSizes"), QStringLiteral("b.bin"));
        d.sync();
        // At most one write a second, plus the one of sync().
        const int writes = UserDefaults::fileWritesForTesting() - before;
        QVERIFY2(writes >= 1 && writes <= 2 + clock.elapsed() / 1000, qPrintable(QString::number(writes)));
        QCOMPARE(readInChild(QStringLiteral("savedResumeFileSizes"), QStringLiteral("a.bin")),
                 QStringLiteral("present|QString|500"));
        QCOMPARE(readInChild(QStringLiteral("savedResumeFileSizes"), QStringLiteral("b.bin")),
                 QStringLiteral("present|none|"));
        // Nothing changed: nothing to write.
        const int after = UserDefaults::fileWritesForTesting();
        d.setMapEntry(QStringLiteral("savedResumeFileSizes"), QStringLiteral("a.bin"), QStringLiteral("500"));
        d.sync();
        QCOMPARE(UserDefaults::fileWritesForTesting(), after);
    }

    void aProcessThatEndsNormallyLeavesEverythingInTheFile()
    {
        const auto result = SelfProcess::run({QStringLiteral("--child"), QStringLiteral("burst"),
                                              QStringLiteral("savedResumeFileSizes"), QStringLiteral("300")});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        UserDefaults::resetForTesting();
        const QVariantMap map = UserDefaults::standard().mapValue(QStringLiteral("savedResumeFileSizes"));
        QCOMPARE(map.size(), 300);
        QCOMPARE(map.value(QStringLiteral("299")).toString(), QStringLiteral("299"));
    }

    void seesWhatAnotherProcessWrote()
    {
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("downloadPath")), QString());
        const auto result = SelfProcess::run({QStringLiteral("--child"), QStringLiteral("write"),
                                              QStringLiteral("downloadPath"), QStringLiteral("/elsewhere/")});
        QVERIFY(result.finished);
        // The file is read once per process: the next start (here: a reload) sees the value.
        UserDefaults::resetForTesting();
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("downloadPath")), QStringLiteral("/elsewhere/"));
    }

    void writeKeepsWhatAnotherProcessWroteMeanwhile()
    {
        UserDefaults &d = UserDefaults::standard();
        d.setValue(QStringLiteral("mine"), QStringLiteral("1"));
        d.sync();
        const auto result = SelfProcess::run(
            {QStringLiteral("--child"), QStringLiteral("write"), QStringLiteral("theirs"), QStringLiteral("2")});
        QVERIFY(result.finished);
        d.setValue(QStringLiteral("mine"), QStringLiteral("3"));
        d.sync();
        QCOMPARE(readInChild(QStringLiteral("theirs")), QStringLiteral("present|QString|2"));
        QCOMPARE(readInChild(QStringLiteral("mine")), QStringLiteral("present|QString|3"));
    }

    void twoThreadsWriteOneMap()
    {
        constexpr int perThread = 150;
        UserDefaults &d = UserDefaults::standard();
        auto writer = [&](QChar prefix) {
            return QThread::create([&d, prefix] {
                for (int i = 0; i < perThread; ++i) {
                    d.setMapEntry(QStringLiteral("savedResumeFileSizes"), prefix + QString::number(i), i);
                    d.value(QStringLiteral("downloadPath"));
                }
            });
        };
        std::unique_ptr<QThread> gui(writer(u'g'));
        std::unique_ptr<QThread> transfer(writer(u't'));
        gui->start();
        transfer->start();
        for (int i = 0; i < perThread; ++i)
            d.setValue(QStringLiteral("downloadPath"), QStringLiteral("/p%1/").arg(i));
        QVERIFY(gui->wait(60000));
        QVERIFY(transfer->wait(60000));
        d.sync();
        const QVariantMap map = d.mapValue(QStringLiteral("savedResumeFileSizes"));
        QCOMPARE(map.size(), 2 * perThread);
        QCOMPARE(map.value(QStringLiteral("t149")).toInt(), 149);
        // And another process reads the same map from the file.
        QCOMPARE(readInChild(QStringLiteral("downloadPath")),
                 QStringLiteral("present|QString|/p%1/").arg(perThread - 1));
    }

    void unwritableFileIsReportedAndTheProcessGoesOn()
    {
        // A folder where the file should be: it cannot be written, even by root.
        QVERIFY(QDir().mkpath(UserDefaults::filePath()));
        const auto result = SelfProcess::run({QStringLiteral("--child"), QStringLiteral("write"),
                                              QStringLiteral("downloadPath"), QStringLiteral("/x/")});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(
            result.lines(),
            QStringList{
                QStringLiteral("Error : the settings file %1 could not be written").arg(UserDefaults::filePath())});
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(app.arguments().mid(2));
    TestUserDefaults test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_userdefaults.moc"
