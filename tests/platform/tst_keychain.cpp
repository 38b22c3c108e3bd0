// Against the real Secret Service of the test's private D-Bus session.
#include "platform/Keychain.h"

#include "SelfProcess.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

// The tests share one service name and the keys "k" and "other". Stored items outlive the process,
// so each test depends on init() for an empty start.
class TestKeychain : public QObject
{
    Q_OBJECT

    const Keychain store{u"tst_keychain"_s};

private slots:
    // Runs before every test and every data row, and also removes what an aborted earlier run left
    // behind. The results are ignored because the items are usually absent.
    void init()
    {
        store.remove(u"k"_s);
        store.remove(u"other"_s);
    }

    void sessionHasASecretService() { QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")); }

    void writeReadRemove_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("uuid text") << QByteArray("0F8C1C43-5A1D-4B8E-9F00-7C2B3A1D9E11");
        // The length is given because the data holds a zero byte, at which a plain conversion
        // would stop after two bytes. The nine are the eight written out and the zero that ends
        // the literal.
        QTest::newRow("not utf-8") << QByteArray("\xff\xfe\x00\x80 end", 9);
        QTest::newRow("korean") << u"비밀번호"_s.toUtf8();
        QTest::newRow("long") << QByteArray(100000, 'x');
    }
    void writeReadRemove()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!store.data(u"k"_s));
        // "No such item" is an answer of the store, told apart from a failure.
        QCOMPARE(store.read(u"k"_s).status, Keychain::Read::Status::NotFound);
        QVERIFY(store.setData(data, u"k"_s));
        // The fallback text equals none of the rows, so a missing item cannot pass for stored
        // data.
        QCOMPARE(store.data(u"k"_s).value_or(QByteArray("<none>")), data);
        const Keychain::Read read = store.read(u"k"_s);
        QCOMPARE(read.status, Keychain::Read::Status::Found);
        QCOMPARE(read.data, data);
        QVERIFY(store.remove(u"k"_s));
        QVERIFY(!store.data(u"k"_s));
        QCOMPARE(store.read(u"k"_s).status, Keychain::Read::Status::NotFound);
    }

    void overwriteKeepsTheLastValue()
    {
        QVERIFY(store.setData("first", u"k"_s));
        QVERIFY(store.setData("second", u"k"_s));
        QCOMPARE(store.data(u"k"_s).value_or(QByteArray()), QByteArray("second"));
    }

    void keysAndServicesAreSeparate()
    {
        const Keychain otherService(u"tst_keychain.other"_s);
        // init() clears only the shared store, so this second service has to be emptied here.
        otherService.remove(u"k"_s);
        QVERIFY(store.setData("mine", u"k"_s));
        QVERIFY(!store.data(u"other"_s));
        QVERIFY(!otherService.data(u"k"_s));
        QVERIFY(otherService.setData("theirs", u"k"_s));
        QCOMPARE(store.data(u"k"_s).value_or(QByteArray()), QByteArray("mine"));
        QVERIFY(otherService.remove(u"k"_s));
        // Removing the same key under the other service must leave this item alone.
        QCOMPARE(store.data(u"k"_s).value_or(QByteArray()), QByteArray("mine"));
    }

    void removingAnAbsentItemIsNoFailure()
    {
        store.remove(u"never"_s);
        QVERIFY(!store.data(u"never"_s));
    }

    void standardInstanceUsesTheBundleIdentifier()
    {
        QCOMPARE(Keychain::standard().service(), u"com.torvane.downloader"_s);
    }

    void usableFromAnotherThread()
    {
        QVERIFY(store.setData("from gui", u"k"_s));
        std::optional<QByteArray> seen;
        bool wrote = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            seen = store.data(u"k"_s);
            wrote = store.setData("from worker", u"other"_s);
        }));
        worker->start();
        // Blocks the main thread, so its event loop stands still: a store that needed that loop
        // would run into the limit here. The locals written by the worker are read only after this
        // wait has succeeded, so they need no lock.
        QVERIFY(worker->wait(30000));
        QCOMPARE(seen.value_or(QByteArray()), QByteArray("from gui"));
        QVERIFY(wrote);
        QCOMPARE(store.data(u"other"_s).value_or(QByteArray()), QByteArray("from worker"));
    }

    void anotherProcessReadsWhatWasStored()
    {
        QVERIFY(store.setData("kept", u"k"_s));
        // Starts the branch of main() that prints the item "k" and exits, so the value has to come
        // from the store and not from this process's memory.
        const SelfProcess::Result result = SelfProcess::run({u"--child-read"_s});
        QVERIFY(result.finished);
        QCOMPARE(result.standardOutput, QByteArray("kept"));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Handled before Qt Test sees the arguments, since it would reject this option. The child also
    // never runs init(), which would delete the item it is to read.
    if (argc > 1 && qstrcmp(argv[1], "--child-read") == 0) {
        const auto data = Keychain(u"tst_keychain"_s).data(u"k"_s);
        // fputs() stops at the first zero byte, so this way of passing the value suits text such
        // as "kept" but not arbitrary data.
        std::fputs(data.value_or(QByteArray("<none>")).constData(), stdout);
        return 0;
    }
    TestKeychain test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keychain.moc"
