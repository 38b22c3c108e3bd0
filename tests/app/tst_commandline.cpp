#include "app/CommandLine.h"

#include "platform/BuildSettings.h"

#include <QTest>

using Action = CommandLine::Action;
using Urls = QList<QByteArray>;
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
        QTest::newRow("bytes kept") << Urls{QByteArray("x\xff\xfe")} << Action::Run << Urls{QByteArray("x\xff\xfe")};
        QTest::newRow("after --") << Urls{"--", "--help", "-v"} << Action::Run << Urls{"--help", "-v"};
        QTest::newRow("dash alone") << Urls{"-"} << Action::Run << Urls{"-"};
        QTest::newRow("help") << Urls{"--help"} << Action::Help << Urls{};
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
            QVERIFY(line.text().contains(QStringLiteral("frobnicate")));
    }

    void texts()
    {
        QVERIFY(CommandLine::helpText().startsWith(QStringLiteral("Usage: torvane-downloader")));
        QCOMPARE(CommandLine::parse(Urls{"--version"}).text(),
                 QStringLiteral("torvane-downloader %1\n").arg(BuildSettings::version()));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
