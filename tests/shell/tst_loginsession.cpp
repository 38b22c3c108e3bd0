// Against the real Secret Service of the test's private D-Bus session.
#include "shell/LoginSession.h"

#include "SelfProcess.h"
#include "shell/DeviceIdentifierFile.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// Built at first use, when main() has already made the application object. The tests use it to
// look at the stored item directly, apart from LoginSession.
const Keychain &uuidStore()
{
    static const Keychain store(u"UUID"_s);
    return store;
}

// Takes upper-case hex digits in groups of 8-4-4-4-12 only; lower case or surrounding braces fail.
bool isCanonicalUuid(const QString &text)
{
    static const QRegularExpression shape(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    return shape.match(text).hasMatch();
}

// Asks a new process, so a value held in this one's memory can't answer for the store. A child
// that fails gives the text "child failed", which is no UUID and so fails the caller's comparison
// or shape check.
QString identifierOfAChild()
{
    const SelfProcess::Result result = SelfProcess::run({u"--child-identifier"_s});
    return result.finished && result.exitCode == 0 ? result.lines().value(0) : u"child failed"_s;
}
}

class TestLoginSession : public QObject
{
    Q_OBJECT

private slots:
    // Items are stored under the service and key names, so an identifier saved earlier would no
    // longer be found if either changed.
    void names()
    {
        QCOMPARE(LoginSession::logoutNotification(), u"LoginSession.LogoutNotification"_s);
        QCOMPARE(LoginSession::deviceIdentifierService(), u"UUID"_s);
        QCOMPARE(LoginSession::deviceIdentifierKey(), u"acct"_s);
    }

    void firstLaunchMakesAndStoresAnIdentifier()
    {
        // The result is ignored because there may be no item to remove.
        uuidStore().remove(u"acct"_s);
        const QString id = LoginSession::deviceIdentifier();
        QVERIFY2(isCanonicalUuid(id), qPrintable(id));
        QCOMPARE(uuidStore().data(u"acct"_s).value_or(QByteArray()), id.toUtf8());
        QCOMPARE(LoginSession::deviceIdentifier(), id);
    }

    void identifierSurvivesARestart()
    {
        uuidStore().remove(u"acct"_s);
        const QString first = identifierOfAChild();  // makes it
        const QString second = identifierOfAChild(); // reads it
        QVERIFY2(isCanonicalUuid(first), qPrintable(first));
        QCOMPARE(second, first);
        // This process has to agree with its children: all of them read the one stored item.
        QCOMPARE(LoginSession::deviceIdentifier(), first);
    }

    void unreadableItemIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("stored");
        // The lengths are given so that exactly these bytes are stored.
        QTest::newRow("not utf-8") << QByteArray("\xff\xfe\xfd", 3);
        // 0xEC opens a three-byte sequence and only two bytes are there, so the text ends in the
        // middle of a character.
        QTest::newRow("cut utf-8") << QByteArray("\xec\x99", 2);
        QTest::newRow("empty") << QByteArray();
    }
    void unreadableItemIsReplaced()
    {
        QFETCH(QByteArray, stored);
        QVERIFY(uuidStore().setData(stored, u"acct"_s));
        const QString id = LoginSession::deviceIdentifier();
        QVERIFY2(isCanonicalUuid(id), qPrintable(id));
        QCOMPARE(uuidStore().data(u"acct"_s).value_or(QByteArray()), id.toUtf8());
        // The replacement must be stored for good: a second process reads the same one instead of
        // making another.
        QCOMPARE(identifierOfAChild(), id);
    }

    // The UUID shape is not required of a stored value: whatever decodes as non-empty text is
    // handed back unchanged.
    void anyUtf8TextIsKept()
    {
        QVERIFY(uuidStore().setData(u"기기-1"_s.toUtf8(), u"acct"_s));
        QCOMPARE(LoginSession::deviceIdentifier(), u"기기-1"_s);
    }

    // The identifier kept in a file while there was no store moves to the store once it appears
    // and holds none; a store that holds one keeps it. The file goes either way.
    void fileIdentifierMovesToAStoreThatAppears_data()
    {
        QTest::addColumn<QByteArray>("inStore"); // empty: no item
        QTest::newRow("store holds none") << QByteArray();
        QTest::newRow("store holds one") << QByteArray("5D0C63A2-0E51-4B8E-9E0B-2C7A9E1F4B30");
    }
    void fileIdentifierMovesToAStoreThatAppears()
    {
        QFETCH(QByteArray, inStore);
        const QString kept = u"9B1E2F44-6C3D-4A5B-8E7F-1029384756AB"_s;
        QVERIFY(DeviceIdentifierFile::write(kept));
        // The store has to start without an item, or one left by an earlier test would win over
        // the file.
        uuidStore().remove(u"acct"_s);
        if (!inStore.isEmpty())
            QVERIFY(uuidStore().setData(inStore, u"acct"_s));
        const QString expected = inStore.isEmpty() ? kept : QString::fromUtf8(inStore);
        // The first child does the move. The second one below finds no file any more, so its equal
        // answer has to come from the store.
        QCOMPARE(identifierOfAChild(), expected);
        QVERIFY(!QFile::exists(DeviceIdentifierFile::path()));
        QCOMPARE(uuidStore().data(u"acct"_s).value_or(QByteArray()), expected.toUtf8());
        QCOMPARE(identifierOfAChild(), expected);
    }

    void storeThatFailsStillGivesAnIdentifier()
    {
        // A store that never answers in time: a fresh identifier each time, nothing kept. (Its
        // own service name: the jobs still run later and must not touch the real item.) The
        // store's daemon is held stopped meanwhile: a time limit of 0 alone would still let an
        // answer that is quick enough through, and that answer (not found) rightly saves.
        const QDBusReply<uint> daemon = QDBusConnection::sessionBus().interface()->servicePid(
            u"org.freedesktop.secrets"_s);
        // The reply is invalid when nobody owns the name on the bus, and there would be no process
        // to stop.
        QVERIFY(daemon.isValid());
        const pid_t daemonPid = pid_t(daemon.value());
        QVERIFY(::kill(daemonPid, SIGSTOP) == 0);
        // A failing QVERIFY returns from the function at once. Without this guard the daemon would
        // then stay stopped and the later tests would wait on it.
        auto resume = qScopeGuard([daemonPid] { ::kill(daemonPid, SIGCONT); });
        const Keychain unreachable(u"UUID.unreachable"_s, 0);
        const QString a = LoginSession::deviceIdentifier(unreachable);
        const QString b = LoginSession::deviceIdentifier(unreachable);
        // The guard is dropped so that the signal is sent once, by hand, with its result checked.
        // The daemon must run again before the read at the end can be answered.
        resume.dismiss();
        QVERIFY(::kill(daemonPid, SIGCONT) == 0);
        QVERIFY(isCanonicalUuid(a));
        QVERIFY(isCanonicalUuid(b));
        // Two equal values would mean that the first had been kept somewhere.
        QVERIFY(a != b);
        // The reads answer late; no write followed them. (One patient read, queued after them.)
        QCOMPARE(Keychain(u"UUID.unreachable"_s, 20000).read(u"acct"_s).status, Keychain::Read::Status::NotFound);
    }

    void logoutClearsTheLoginValues_data()
    {
        QTest::addColumn<bool>("valuesPresent");
        QTest::addColumn<QString>("message");
        QTest::newRow("all present, message") << true << u"다른 기기에서 로그인되었습니다."_s;
        QTest::newRow("none present, empty message") << false << QString();
    }
    void logoutClearsTheLoginValues()
    {
        QFETCH(bool, valuesPresent);
        QFETCH(QString, message);
        UserDefaults &defaults = UserDefaults::standard();
        // This is the standard keychain with the login items, not the UUID store that holds the
        // device identifier.
        const Keychain keychain = Keychain::standard();
        if (valuesPresent) {
            defaults.setValue(u"saveIdValue"_s, u"member"_s);
            defaults.setValue(u"lastLoginAuth"_s, 1);
            defaults.setValue(u"loginByOpenURL"_s, true);
            QVERIFY(keychain.setData("secret", u"e_password"_s));
            QVERIFY(keychain.setData("17", u"vmIdx"_s));
        }
        // A setting unrelated to the login, which shows that logout removes chosen keys and does
        // not empty the settings.
        defaults.setValue(u"downloadPath"_s, u"/kept/"_s);

        QObject context;
        QList<Notification> posted;
        NotificationCenter::defaultCenter().addObserver(LoginSession::logoutNotification(), &context,
                                                        [&](const Notification &n) { posted.append(n); });
        LoginSession::logout(message);

        QVERIFY(!defaults.contains(u"saveIdValue"_s));
        QVERIFY(!defaults.contains(u"lastLoginAuth"_s));
        // This key is set to false, not removed, and that holds in the row that never set it to
        // true as well.
        QVERIFY(defaults.contains(u"loginByOpenURL"_s));
        QCOMPARE(defaults.value(u"loginByOpenURL"_s), QVariant(false));
        QCOMPARE(defaults.stringValue(u"downloadPath"_s), u"/kept/"_s);
        QVERIFY(!keychain.data(u"e_password"_s));
        QVERIFY(!keychain.data(u"vmIdx"_s));
        QCOMPARE(posted.size(), 1); // synchronous
        // An empty message must still arrive as a QString; the text comparison alone would not
        // tell it from an invalid QVariant, which also converts to an empty string.
        QCOMPARE(posted.first().object.typeId(), int(QMetaType::QString));
        QCOMPARE(posted.first().object.toString(), message);
        QVERIFY(posted.first().userInfo.isEmpty());

        // As the next run sees the file, once the change is written (within about a second).
        const auto childSees = [] { return SelfProcess::run({u"--child-defaults"_s}).lines(); };
        // The macro evaluates childSees() anew on each try, so a fresh process reads the settings
        // each time until they match or 20 seconds pass.
        QTRY_COMPARE_WITH_TIMEOUT(
            childSees(),
            QStringList({u"saveIdValue absent"_s, u"lastLoginAuth absent"_s, u"loginByOpenURL present false"_s}),
            20000);
    }

    // The identifier belongs to the device, not to the login, so it has to outlive a logout.
    void logoutLeavesTheDeviceIdentifier()
    {
        const QString id = LoginSession::deviceIdentifier();
        LoginSession::logout(QString());
        QCOMPARE(LoginSession::deviceIdentifier(), id);
    }
};

// Written out instead of using a QTest main macro because the tests start this same program as
// their child. The child options are handled before qExec(), which would reject them as unknown.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child-identifier") == 0) {
        // Only the first output line is read by identifierOfAChild(), so nothing may be printed
        // before it.
        std::printf("%s\n", LoginSession::deviceIdentifier().toUtf8().constData());
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "--child-defaults") == 0) {
        UserDefaults &defaults = UserDefaults::standard();
        // The order of the keys matters: logoutClearsTheLoginValues() compares the lines as a
        // list. After a logout the last one reads "loginByOpenURL present false".
        for (const char *key : {"saveIdValue", "lastLoginAuth", "loginByOpenURL"}) {
            const QString name = QString::fromLatin1(key);
            if (!defaults.contains(name))
                std::printf("%s absent\n", key);
            else
                std::printf("%s present %s\n", key, defaults.value(name).toBool() ? "true" : "false");
        }
        return 0;
    }
    TestLoginSession test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_loginsession.moc"
