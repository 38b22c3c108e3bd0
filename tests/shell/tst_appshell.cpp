/*
 * Checks what AppShell derives from the build version, the stored download path and the device
 * identifier, and what runLaunchSteps() leaves behind in UserDefaults and ZubNetworkConfig.
 * Version and identifier are kept for the life of the process, so the version is set in
 * initTestCase() before anything reads it. The stored path is cleared before each row by init().
 * Other shared state, such as the log switch, is put back by the test that changes it.
 */
#include "shell/AppShell.h"
#include "shell/LoginSession.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "service/ZubNetworkConfig.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAppShell : public QObject
{
    Q_OBJECT

    static QString defaultFolder() { return QDir::homePath() + u"/Downloads/torvanedownload/"_s; }

private slots:
    void initTestCase()
    {
        // Read once per process, so set before the first use.
        qputenv("TORVANE_VERSION", "3.20.1");
    }
    void init() { UserDefaults::standard().remove(u"downloadPath"_s); }

    void notificationNames()
    {
        QCOMPARE(AppShell::changeNotification(), u"ViewController.ChangeNotification"_s);
        QCOMPARE(AppShell::terminateViewNotification(), u"ViewController.TerminateViewNotification"_s);
    }

    void versionNumber_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("number");
        QTest::newRow("1.0.5") << u"1.0.5"_s << u"105"_s;
        QTest::newRow("2.1.4") << u"2.1.4"_s << u"214"_s;
        // Dots are dropped and nothing is padded, so 1.10 and 1.1.0 would both give 110.
        QTest::newRow("1.10") << u"1.10"_s << u"110"_s;
        QTest::newRow("missing") << QString() << QString();
        QTest::newRow("dots only") << u".."_s << QString();
        QTest::newRow("no dots") << u"7"_s << u"7"_s;
    }
    void versionNumber()
    {
        QFETCH(QString, version);
        QFETCH(QString, number);
        QCOMPARE(AppShell::versionNumber(version), number);
    }

    void clientVersionNumberComesFromTheBuildSettings()
    {
        QCOMPARE(AppShell::clientVersionNumber(), u"3201"_s);
        qputenv("TORVANE_VERSION", "9.9.9");
        QCOMPARE(AppShell::clientVersionNumber(), u"3201"_s); // kept for the process
        qputenv("TORVANE_VERSION", "3.20.1");
    }

    void downloadFolderPath_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << defaultFolder();
        QTest::newRow("stored text") << QVariant(u"/data/mine/"_s) << u"/data/mine/"_s;
        // A stored empty text counts as a value and is returned as it is. The default steps in
        // when the key is absent or, as in the next row, holds something that is not a text.
        QTest::newRow("empty text stays") << QVariant(QString()) << QString();
        QTest::newRow("not a text") << QVariant(QVariantMap{{u"a"_s, 1}}) << defaultFolder();
    }
    void downloadFolderPath()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // An invalid variant means that nothing is stored, so the row tests the absent key.
        if (stored.isValid())
            UserDefaults::standard().setValue(u"downloadPath"_s, stored);
        QCOMPARE(AppShell::downloadFolderPath(), expected);
        QCOMPARE(UserDefaults::standard().contains(u"downloadPath"_s), stored.isValid()); // not stored
    }

    void defaultFolderFollowsTheUsersDownloads() { QCOMPARE(AppShell::defaultDownloadFolderPath(), defaultFolder()); }

    void launchStepsFillTheCommonParameters()
    {
        // The stale name must vanish and the log switch must stay off, showing that the launch
        // steps replace the whole parameter map but leave that other setting alone.
        ZubNetworkConfig::shared().setCommonParameters({{u"stale"_s, u"x"_s}});
        ZubNetworkConfig::shared().setLogEnabled(false);
        AppShell::runLaunchSteps();
        // The identifier is read off this thread; requests wait for it meanwhile.
        QVERIFY(ZubNetworkConfig::shared().isHoldingRequests());
        // Events are processed while this waits, up to ten seconds. The parameters are compared
        // afterwards because the identifier is one of them.
        QTRY_VERIFY_WITH_TIMEOUT(!ZubNetworkConfig::shared().isHoldingRequests(), 10000);
        const QVariantMap parameters = ZubNetworkConfig::shared().commonParameters();
        QCOMPARE(parameters.keys(), QStringList({u"device_id"_s, u"torvaneApp"_s, u"version"_s, u"vrAgent"_s}));
        const QString id = parameters.value(u"device_id"_s).toString();
        QVERIFY2(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                     .match(id)
                     .hasMatch(),
                 qPrintable(id));
        QCOMPARE(id, AppShell::deviceIdentifier());
        // The identifier is the stored one.
        QCOMPARE(Keychain(u"UUID"_s).data(u"acct"_s).value_or(QByteArray()), id.toUtf8());
        QCOMPARE(parameters.value(u"version"_s).toString(), u"3201"_s);
        QCOMPARE(parameters.value(u"vrAgent"_s).toString(), u"IOS"_s);
        QCOMPARE(parameters.value(u"torvaneApp"_s).toString(), u"macdownloader"_s);
        // Numbers travel as text too: version is the string 3201, not an int.
        for (const QVariant &value : parameters)
            QCOMPARE(value.typeId(), int(QMetaType::QString));
        QVERIFY(!ZubNetworkConfig::shared().isLogEnabled()); // other settings untouched
        // init() resets just the download path, so this switch is turned back on by hand.
        ZubNetworkConfig::shared().setLogEnabled(true);
    }

    // Same kinds of stored value as for downloadFolderPath(), but the launch steps write the
    // default into the store, whereas reading the path leaves the store alone.
    void launchStepsStoreTheDefaultFolder_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("after");
        QTest::newRow("absent: default stored") << QVariant() << defaultFolder();
        QTest::newRow("text kept") << QVariant(u"/mine/"_s) << u"/mine/"_s;
        QTest::newRow("empty text kept") << QVariant(QString()) << QString();
        QTest::newRow("not a text: default stored") << QVariant(QVariantMap{{u"a"_s, 1}}) << defaultFolder();
    }
    void launchStepsStoreTheDefaultFolder()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, after);
        if (stored.isValid())
            UserDefaults::standard().setValue(u"downloadPath"_s, stored);
        AppShell::runLaunchSteps();
        QVERIFY(UserDefaults::standard().contains(u"downloadPath"_s));
        QCOMPARE(UserDefaults::standard().value(u"downloadPath"_s).toString(), after);
        QCOMPARE(AppShell::downloadFolderPath(), after);
    }

    void deviceIdentifierIsKeptForTheProcess()
    {
        const QString first = AppShell::deviceIdentifier();
        // With the stored entry gone, an equal answer shows that the store is not needed again.
        // launchStepsFillTheCommonParameters() compares against this entry, so it has to run
        // before the removal.
        Keychain(u"UUID"_s).remove(u"acct"_s);
        QCOMPARE(AppShell::deviceIdentifier(), first);
    }
};

QTEST_GUILESS_MAIN(TestAppShell)
#include "tst_appshell.moc"
