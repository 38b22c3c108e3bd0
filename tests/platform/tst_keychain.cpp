// Against the real Secret Service of the test's private D-Bus session.
#include "platform/Keychain.h"

#include "SelfProcess.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>

class TestKeychain : public QObject
{
    Q_OBJECT

    const Keychain store{QStringLiteral("tst_keychain")};

private slots:
    void init()
    {
        store.remove(QStringLiteral("k"));
        store.remove(QStringLiteral("other"));
    }

    void sessionHasASecretService() { QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")); }

    void writeReadRemove_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("uuid text") << QByteArray("0F8C1C43-5A1D-4B8E-9F00-7C2B3A1D9E11");
        QTest::newRow("not utf-8") << QByteArray("\xff\xfe\x00\x80 end", 9);
        QTest::newRow("korean") << QStringLiteral("비밀번호").toUtf8();
        QTest::newRow("long") << QByteArray(100000, 'x');
    }
    void writeReadRemove()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!store.data(QStringLiteral("k")));
        // "No such item" is an answer of the store, told apart from a failure.
        QCOMPARE(store.read(QStringLiteral("k")).status, Keychain::Read::Status::NotFound);
        QVERIFY(store.setData(data, QStringLiteral("k")));
        QCOMPARE(store.data(QStringLiteral("k")).value_or(QByteArray("<none>")), data);
        const Keychain::Read read = store.read(QStringLiteral("k"));
        QCOMPARE(read.status, Keychain::Read::Status::Found);
        QCOMPARE(read.data, data);
        QVERIFY(store.remove(QStringLiteral("k")));
        QVERIFY(!store.data(QStringLiteral("k")));
        QCOMPARE(store.read(QStringLiteral("k")).status, Keychain::Read::Status::NotFound);
    }

    void overwriteKeepsTheLastValue()
    {
        QVERIFY(store.setData("first", QStringLiteral("k")));
        QVERIFY(store.setData("second", QStringLiteral("k")));
        QCOMPARE(store.data(QStringLiteral("k")).value_or(QByteArray()), QByteArray("second"));
    }

    void keysAndServicesAreSeparate()
    {
        const Keychain otherService(QStringLiteral("tst_keychain.other"));
        otherService.remove(QStringLiteral("k"));
        QVERIFY(store.setData("mine", QStringLiteral("k")));
        QVERIFY(!store.data(QStringLiteral("other")));
        QVERIFY(!otherService.data(QStringLiteral("k")));
        QVERIFY(otherService.setData("theirs", QStringLiteral("k")));
        QCOMPARE(store.data(QStringLiteral("k")).value_or(QByteArray()), QByteArray("mine"));
        QVERIFY(otherService.remove(QStringLiteral("k")));
        QCOMPARE(store.data(QStringLiteral("k")).value_or(QByteArray()), QByteArray("mine"));
    }

    void removingAnAbsentItemIsNoFailure()
    {
        store.remove(QStringLiteral("never"));
        QVERIFY(!store.data(QStringLiteral("never")));
    }

    void standardInstanceUsesTheBundleIdentifier()
    {
        QCOMPARE(Keychain::standard().service(), QStringLiteral("com.torvane.downloader"));
    }

    void usableFromAnotherThread()
    {
        QVERIFY(store.setData("from gui", QStringLiteral("k")));
        std::optional<QByteArray> seen;
        bool wrote = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            seen = store.data(QStringLiteral("k"));
            wrote = store.setData("from worker", QStringLiteral("other"));
        }));
        worker->start();
        QVERIFY(worker->wait(30000));
        QCOMPARE(seen.value_or(QByteArray()), QByteArray("from gui"));
        QVERIFY(wrote);
        QCOMPARE(store.data(QStringLiteral("other")).value_or(QByteArray()), QByteArray("from worker"));
    }

    void anotherProcessReadsWhatWasStored()
    {
        QVERIFY(store.setData("kept", QStringLiteral("k")));
        const SelfProcess::Result result = SelfProcess::run({QStringLiteral("--child-read")});
        QVERIFY(result.finished);
        QCOMPARE(result.standardOutput, QByteArray("kept"));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child-read") == 0) {
        const auto data = Keychain(QStringLiteral("tst_keychain")).data(QStringLiteral("k"));
        std::fputs(data.value_or(QByteArray("<none>")).constData(), stdout);
        return 0;
    }
    TestKeychain test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keychain.moc"
