/*
 * Checks that a build setting takes its value from an environment variable when that is set and
 * not empty, and from the build otherwise. Each data row joins a variable name, the getter to call
 * and the built value, and one test takes every row through the same steps. The getter is called
 * again after each change, so a value cached at the first read would fail.
 */
#include "platform/BuildSettings.h"

#include "BuildDefaults.h"

#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using Getter = std::function<QString()>;
// Lets Qt's meta type system carry the function, which is how addColumn() and QFETCH pass values.
Q_DECLARE_METATYPE(Getter)

class TestBuildSettings : public QObject
{
    Q_OBJECT

private slots:
    void environmentOverridesTheBuild_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Getter>("getter");
        QTest::addColumn<QString>("built");
        QTest::newRow("api host") << QByteArray("TORVANE_API_HOST") << Getter(&BuildSettings::apiHost)
                                  << QString::fromUtf8(BuildDefaults::apiHost);
        QTest::newRow("web host") << QByteArray("TORVANE_WEB_HOST") << Getter(&BuildSettings::webHost)
                                  << QString::fromUtf8(BuildDefaults::webHost);
        QTest::newRow("signing key") << QByteArray("TORVANE_SIGNING_KEY") << Getter(&BuildSettings::signingKey)
                                     << QString::fromUtf8(BuildDefaults::signingKey);
        QTest::newRow("bundle id") << QByteArray("TORVANE_BUNDLE_ID") << Getter(&BuildSettings::bundleId)
                                   << QString::fromUtf8(BuildDefaults::bundleId);
        QTest::newRow("version") << QByteArray("TORVANE_VERSION") << Getter(&BuildSettings::version)
                                 << QString::fromUtf8(BuildDefaults::version);
        // This setting has no built value, so without the variable it is expected to be empty.
        QTest::newRow("ca file") << QByteArray("TORVANE_CA_FILE") << Getter(&BuildSettings::caFile) << QString();
    }
    void environmentOverridesTheBuild()
    {
        QFETCH(QByteArray, name);
        QFETCH(Getter, getter);
        QFETCH(QString, built);
        // The caller's environment may already hold the variable, which would hide the built
        // value.
        qunsetenv(name.constData());
        QCOMPARE(getter(), built);
        qputenv(name.constData(), "127.0.0.1:8443");
        QCOMPARE(getter(), u"127.0.0.1:8443"_s);
        qputenv(name.constData(), ""); // empty counts as unset
        QCOMPARE(getter(), built);
        // Text outside ASCII shows that the bytes are decoded as UTF-8.
        qputenv(name.constData(), "한국");
        QCOMPARE(getter(), u"한국"_s);
        qunsetenv(name.constData());
    }

    void signingConstantHasNineCharacters() { QCOMPARE(QString::fromUtf8(BuildDefaults::signingKey).size(), 9); }
};

QTEST_GUILESS_MAIN(TestBuildSettings)
#include "tst_buildsettings.moc"
