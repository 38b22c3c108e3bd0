#include "shell/AppShell.h"
#include "shell/LoginSession.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "service/ZubNetworkConfig.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

class TestAppShell : public QObject
{
    Q_OBJECT

    static QString defaultFolder() { return QDir::homePath() + QStringLiteral("/Downloads/torvanedownload/"); }

private slots:
    void initTestCase()
    {
        // Read once per process, so set before the first use.
        qputenv("TORVANE_VERSION", "3.20.1");
    }
    void init() { UserDefaults::standard().remove(QStringLiteral("downloadPath")); }

    void notificationNames()
    {
        QCOMPARE(AppShell::changeNotification(), QStringLiteral("ViewController.ChangeNotification"));
        QCOMPARE(AppShell::terminateViewNotification(), QStringLiteral("ViewController.TerminateViewNotification"));
    }

    void versionNumber_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("number");
        QTest::newRow("1.0.5") << QStringLiteral("1.0.5") << QStringLiteral("105");
        QTest::newRow("2.1.4") << QStringLiteral("2.1.4") << QStringLiteral("214");
        QTest::newRow("1.10") << QStringLiteral("1.10") << QStringLiteral("110");
        QTest::newRow("missing") << QString() << QString();
        QTest::newRow("dots only") << QStringLiteral("..") << QString();
        QTest::newRow("no dots") << QStringLiteral("7") << QStringLiteral("7");
    }
    void versionNumber()
    {
        QFETCH(QString, version);
        QFETCH(QString, number);
        QCOMPARE(AppShell::versionNumber(version), number);
    }

    void clientVersionNumberComesFromTheBuildSettings()
    {
        QCOMPARE(AppShell::clientVersionNumber(), QStringLiteral("3201"));
        qputenv("TORVANE_VERSION", "9.9.9");
        QCOMPARE(AppShell::clientVersionNumber(), QStringLiteral("3201")); // kept for the process
        qputenv("TORVANE_VERSION", "3.20.1");
    }

    void downloadFolderPath_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << defaultFolder();
        QTest::newRow("stored text") << QVariant(QStringLiteral("/data/mine/")) << QStringLiteral("/data/mine/");
        QTest::newRow("empty text stays") << QVariant(QString()) << QString();
        QTest::newRow("not a text") << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << defaultFolder();
    }
    void downloadFolderPath()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        if (stored.isValid())
            UserDefaults::standard().setValue(QStringLiteral("downloadPath"), stored);
        QCOMPARE(AppShell::downloadFolderPath(), expected);
        QCOMPARE(UserDefaults::standard().contains(QStringLiteral("downloadPath")), stored.isValid()); // not stored
    }

    void defaultFolderFollowsTheUsersDownloads() { QCOMPARE(AppShell::defaultDownloadFolderPath(), defaultFolder()); }

    void launchStepsFillTheCommonParameters()
    {
        ZubNetworkConfig::shared().setCommonParameters({{QStringLiteral("stale"), QStringLiteral("x")}});
        ZubNetworkConfig::shared().setLogEnabled(false);
        AppShell::runLaunchSteps();
        // The identifier is read off this thread; requests wait for it meanwhile.
        QVERIFY(ZubNetworkConfig::shared().isHoldingRequests());
        QTRY_VERIFY_WITH_TIMEOUT(!ZubNetworkConfig::shared().isHoldingRequests(), 10000);
        const QVariantMap parameters = ZubNetworkConfig::shared().commonParameters();
        QCOMPARE(parameters.keys(),
                 QStringList({QStringLiteral("device_id"), QStringLiteral("torvaneApp"), QStringLiteral("version"),
                              QStringLiteral("vrAgent")}));
        const QString id = parameters.value(QStringLiteral("device_id")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                     .match(id)
                     .hasMatch(),
                 qPrintable(id));
        QCOMPARE(id, AppShell::deviceIdentifier());
        // The identifier is the stored one.
        QCOMPARE(Keychain(QStringLiteral("UUID")).data(QStringLiteral("acct")).value_or(QByteArray()), id.toUtf8());
        QCOMPARE(parameters.value(QStringLiteral("version")).toString(), QStringLiteral("3201"));
        QCOMPARE(parameters.value(QStringLiteral("vrAgent")).toString(), QStringLiteral("IOS"));
        QCOMPARE(parameters.value(QStringLiteral("torvaneApp")).toString(), QStringLiteral("macdownloader"));
        for (const QVariant &value : parameters)
            QCOMPARE(value.typeId(), int(QMetaType::QString));
        QVERIFY(!ZubNetworkConfig::shared().isLogEnabled()); // other settings untouched
        ZubNetworkConfig::shared().setLogEnabled(true);
    }

    void launchStepsStoreTheDefaultFolder_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("after");
        QTest::newRow("absent: default stored") << QVariant() << defaultFolder();
        QTest::newRow("text kept") << QVariant(QStringLiteral("/mine/")) << QStringLiteral("/mine/");
        QTest::newRow("empty text kept") << QVariant(QString()) << QString();
        QTest::newRow("not a text: default stored")
            << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << defaultFolder();
    }
    void launchStepsStoreTheDefaultFolder()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, after);
        if (stored.isValid())
            UserDefaults::standard().setValue(QStringLiteral("downloadPath"), stored);
        AppShell::runLaunchSteps();
        QVERIFY(UserDefaults::standard().contains(QStringLiteral("downloadPath")));
        QCOMPARE(UserDefaults::standard().value(QStringLiteral("downloadPath")).toString(), after);
        QCOMPARE(AppShell::downloadFolderPath(), after);
    }

    void deviceIdentifierIsKeptForTheProcess()
    {
        const QString first = AppShell::deviceIdentifier();
        Keychain(QStringLiteral("UUID")).remove(QStringLiteral("acct"));
        QCOMPARE(AppShell::deviceIdentifier(), first);
    }
};

QTEST_GUILESS_MAIN(TestAppShell)
#include "tst_appshell.moc"
