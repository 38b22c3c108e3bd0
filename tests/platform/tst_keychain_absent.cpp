// Without a usable credential store every call answers "no data", within its time limit.
#include "platform/Keychain.h"

#include "PrivateBus.h"
#include "SelfProcess.h"
#include "shell/DeviceIdentifierFile.h"
#include "shell/LoginSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int limitMs = 700;

// Child mode: every operation once, printing what it answered and how long it took.
int child()
{
    const Keychain store(u"tst_keychain_absent"_s, limitMs);
    QElapsedTimer timer;
    timer.start();
    const bool wrote = store.setData("x", u"k"_s);
    // No store is no answer: never "no such item".
    const bool read = store.read(u"k"_s).status != Keychain::Read::Status::Failed;
    const bool removed = store.remove(u"k"_s);
    std::printf("%d %d %d %lld\n", int(wrote), int(read), int(removed), qint64(timer.elapsed()));
    return 0;
}

// Child mode: how the store answers a read, and the identifier a launch would use.
int identifierChild()
{
    const Keychain store(LoginSession::deviceIdentifierService(), 5000);
    const Keychain::Read read = store.read(LoginSession::deviceIdentifierKey());
    std::printf("%d %s\n", int(read.status), qPrintable(LoginSession::deviceIdentifier(store)));
    return 0;
}

struct Answer
{
    QString results;
    qint64 elapsedMs = -1;
};

Answer runChild(const QString &busAddress)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
    environment.remove(u"DISPLAY"_s); // no bus started on the fly either
    const SelfProcess::Result result = SelfProcess::run({u"--child"_s}, environment);
    const QStringList words = result.lines().value(0).split(u' ');
    if (!result.finished || words.size() != 4)
        return {};
    return {words.mid(0, 3).join(u' '), words.at(3).toLongLong()};
}
}

class TestKeychainAbsent : public QObject
{
    Q_OBJECT

private slots:
    // A session bus where no store runs, nor can be started: the identifier is kept in a private
    // file, the same over three launches.
    void busWithoutAStoreKeepsTheIdentifierInAFile()
    {
        PrivateBus session(u"session"_s);
        QVERIFY(!session.address().isEmpty());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, session.address());
        QStringList identifiers;
        for (int launch = 0; launch < 3; ++launch) {
            const SelfProcess::Result result = SelfProcess::run({u"--identifier"_s}, environment);
            QVERIFY(result.finished);
            const QStringList words = result.lines().value(0).split(u' ');
            QCOMPARE(words.size(), 2);
            QCOMPARE(words.at(0).toInt(), int(Keychain::Read::Status::NoBackend));
            identifiers.append(words.at(1));
        }
        QVERIFY(!QUuid::fromString(identifiers.constFirst()).isNull());
        QCOMPARE(identifiers, QStringList(3, identifiers.constFirst()));
        struct stat status
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(DeviceIdentifierFile::path()).constData(), &status), 0);
        QVERIFY(S_ISREG(status.st_mode));
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QCOMPARE(DeviceIdentifierFile::read(), std::optional<QString>(identifiers.constFirst()));

        // No bus at all tells nothing: the file is read, nothing written or removed.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        const SelfProcess::Result noBus = SelfProcess::run({u"--identifier"_s}, environment);
        QCOMPARE(noBus.lines().value(0),
                 u"%1 %2"_s.arg(int(Keychain::Read::Status::Failed)).arg(identifiers.constFirst()));
        QCOMPARE(DeviceIdentifierFile::read(), std::optional<QString>(identifiers.constFirst()));
        DeviceIdentifierFile::remove();
    }

    void noBusMeansNoData()
    {
        const Answer answer = runChild(u"unix:path=/nonexistent/bus"_s);
        QCOMPARE(answer.results, u"0 0 0"_s);
        QVERIFY(answer.elapsedMs >= 0);
        QVERIFY2(answer.elapsedMs < 3 * limitMs + 2000, qPrintable(QString::number(answer.elapsedMs)));
    }

    // A bus that takes the connection and never answers, like a store waiting on a prompt:
    // each call gives up at its limit.
    void silentBusIsCutOffAtTheTimeLimit()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(u"bus"_s);
        QLocalServer server;
        QVERIFY(server.listen(path));
        QList<QLocalSocket *> held; // accepted, never answered
        connect(&server, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket *s = server.nextPendingConnection())
                held.append(s);
        });
        Answer answer;
        std::unique_ptr<QThread> runner(QThread::create([&] { answer = runChild(u"unix:path="_s + path); }));
        runner->start();
        QTRY_VERIFY_WITH_TIMEOUT(runner->isFinished(), 60000);
        QCOMPARE(answer.results, u"0 0 0"_s);
        QVERIFY2(answer.elapsedMs >= limitMs, qPrintable(QString::number(answer.elapsedMs)));
        QVERIFY2(answer.elapsedMs < 3 * limitMs + 3000, qPrintable(QString::number(answer.elapsedMs)));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child();
    if (argc > 1 && qstrcmp(argv[1], "--identifier") == 0)
        return identifierChild();
    TestKeychainAbsent test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keychain_absent.moc"
