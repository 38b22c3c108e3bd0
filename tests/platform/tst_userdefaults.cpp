#include "platform/UserDefaults.h"

#include "SelfProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace {
// Child modes: "--child read KEY" prints the value's type and text as another process sees
// them; "--child write KEY TEXT" stores a text.
int child(const QStringList &arguments)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (arguments.value(0) == QStringLiteral("read")) {
        const QString key = arguments.value(1);
        const QVariant value = defaults.value(key);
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
    return 2;
}

QString readInChild(const QString &key)
{
    const SelfProcess::Result result = SelfProcess::run({QStringLiteral("--child"), QStringLiteral("read"), key});
    return result.finished && result.exitCode == 0 ? result.lines().value(0) : QStringLiteral("child failed");
}
}

class TestUserDefaults : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(UserDefaults::filePath());
        QDir().rmdir(UserDefaults::filePath());
        UserDefaults::resetForTesting();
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
        QCOMPARE(d.stringValue(QStringLiteral("number")), QString());  // not a text
        d.remove(QStringLiteral("downloadPath"));
        QVERIFY(!d.contains(QStringLiteral("downloadPath")));
        d.remove(QStringLiteral("never-there"));  // no error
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

    void everyChangeIsInTheFileAtOnce_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("seen");
        QTest::newRow("text") << QVariant(QStringLiteral("/home/u/Downloads/torvanedownload/"))
                              << QStringLiteral("present|QString|/home/u/Downloads/torvanedownload/");
        QTest::newRow("empty text") << QVariant(QString()) << QStringLiteral("present|QString|");
        QTest::newRow("text with commas") << QVariant(QStringLiteral("/a, b,c/"))
                                          << QStringLiteral("present|QString|/a, b,c/");
        QTest::newRow("korean") << QVariant(QStringLiteral("/홈/다운로드/")) << QStringLiteral("present|QString|/홈/다운로드/");
        QTest::newRow("false") << QVariant(false) << QStringLiteral("present|QString|false");
    }
    void everyChangeIsInTheFileAtOnce()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, seen);
        UserDefaults::standard().setValue(QStringLiteral("key"), value);
        QCOMPARE(readInChild(QStringLiteral("key")), seen);
        UserDefaults::standard().remove(QStringLiteral("key"));
        QCOMPARE(readInChild(QStringLiteral("key")), QStringLiteral("absent|none|"));
    }

    void seesWhatAnotherProcessWrote()
    {
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("downloadPath")), QString());
        const auto result = SelfProcess::run({QStringLiteral("--child"), QStringLiteral("write"),
                                              QStringLiteral("downloadPath"), QStringLiteral("/elsewhere/")});
        QVERIFY(result.finished);
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("downloadPath")), QStringLiteral("/elsewhere/"));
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
        QCOMPARE(result.lines(), QStringList{QStringLiteral("Error : the settings file %1 could not be written")
                                                 .arg(UserDefaults::filePath())});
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
