/*
 * Tests the command line both in-process and through the built program. The parsing functions are
 * called directly with byte-string arguments, while the program is started as a child process
 * without a display to see its exit code and output. Each slot ending in _data fills the table for
 * the slot of the same name, and the column names must match those given to QFETCH.
 */
#include "instance/CommandLine.h"

#include "platform/BuildSettings.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

using Action = CommandLine::Action;
using Urls = QList<QByteArray>;
// Lets an Action be stored in a test table and fetched back from it.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<Urls>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<Urls>("urls");
        QTest::newRow("nothing") << Urls{} << Action::Run << Urls{};
        QTest::newRow("one url") << Urls{"torvanedwformac://data?vm_idx=1"} << Action::Run
                                 << Urls{"torvanedwformac://data?vm_idx=1"};
        QTest::newRow("two urls") << Urls{"a", "b"} << Action::Run << Urls{"a", "b"};
        // These bytes are not valid UTF-8, so any detour through QString would change them.
        QTest::newRow("bytes kept") << Urls{QByteArray("x\xff\xfe")} << Action::Run << Urls{QByteArray("x\xff\xfe")};
        // The separator itself is dropped, and what follows is taken as URLs even where it looks
        // like an option.
        QTest::newRow("after --") << Urls{"--", "--help", "-v"} << Action::Run << Urls{"--help", "-v"};
        QTest::newRow("dash alone") << Urls{"-"} << Action::Run << Urls{"-"};
        QTest::newRow("help") << Urls{"--help"} << Action::Help << Urls{};
        // An option counts after a URL too, and the URL is then not reported.
        QTest::newRow("-h") << Urls{"url", "-h"} << Action::Help << Urls{};
        QTest::newRow("version") << Urls{"--version"} << Action::Version << Urls{};
        QTest::newRow("-v") << Urls{"-v"} << Action::Version << Urls{};
        QTest::newRow("unknown option") << Urls{"--frobnicate"} << Action::Error << Urls{};
    }
    void parse()
    {
        QFETCH(Urls, arguments);
        QFETCH(Action, action);
        QFETCH(Urls, urls);
        const CommandLine line = CommandLine::parse(arguments);
        QCOMPARE(line.action(), action);
        QCOMPARE(line.urls(), urls);
        if (action == Action::Error)
            QVERIFY(line.text().contains(u"frobnicate"_s));
    }

    void withoutToolkitOptions_data()
    {
        QTest::addColumn<Urls>("arguments");
        QTest::addColumn<Urls>("kept");
        QTest::newRow("platform and its value") << Urls{"-platform", "offscreen", "url"} << Urls{"url"};
        // A value after "=" sits in the same argument, so only that one goes; "--platform" also
        // takes the next argument with it.
        QTest::newRow("two dashes, value after =") << Urls{"--style=fusion", "--platform", "xcb"} << Urls{};
        // None of these takes a separate value, so a following argument would have to stay.
        QTest::newRow("options alone") << Urls{"-reverse", "-qmljsdebugger=port:1", "--sync"} << Urls{};
        QTest::newRow("ours and unknown kept")
            << Urls{"--help", "--frobnicate", "-x"} << Urls{"--help", "--frobnicate", "-x"};
        // The separator has to survive this step: the launcher passes the result to parse, which
        // still needs it to read the rest as URLs.
        QTest::newRow("after --") << Urls{"--", "-platform", "x"} << Urls{"--", "-platform", "x"};
        // An option whose value is missing is still removed, without reading past the end.
        QTest::newRow("value at the end") << Urls{"url", "-style"} << Urls{"url"};
    }
    void withoutToolkitOptions()
    {
        QFETCH(Urls, arguments);
        QFETCH(Urls, kept);
        QCOMPARE(CommandLine::withoutToolkitOptions(arguments), kept);
    }

    // A bad option is answered by the program itself, with no display to connect to.
    void badOptionWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("unknown option") << QStringList{u"--frobnicate"_s} << 1 << u"frobnicate"_s;
        // The toolkit's option and value must be gone before parsing, so that the complaint is
        // about "z", which is printed without its dash.
        QTest::newRow("after a toolkit option") << QStringList{u"-platform"_s, u"xcb"_s, u"-z"_s} << 1 << u"'z'"_s;
        QTest::newRow("version") << QStringList{u"--version"_s} << 0 << u"torvane-downloader"_s;
    }
    void badOptionWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Inherited display settings would let a program that opens a display too early pass on a
        // desktop machine.
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TORVANE_DOWNLOADER_PATH), arguments);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        // Both streams are joined, so the rows need not say which one carries the text.
        const QString printed = QString::fromLocal8Bit(process.readAllStandardOutput()
                                                       + process.readAllStandardError());
        QVERIFY2(printed.contains(output), qPrintable(printed));
    }

    void texts()
    {
        QVERIFY(CommandLine::helpText().startsWith(u"Usage: torvane-downloader"_s));
        // The line break is part of the text.
        QCOMPARE(CommandLine::parse(Urls{"--version"}).text(),
                 u"torvane-downloader %1\n"_s.arg(BuildSettings::version()));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
