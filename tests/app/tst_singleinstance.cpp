// Real processes of the client: the first one listens, later launches hand their URL over.
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <memory>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const QString program = QStringLiteral(TORVANE_DOWNLOADER_PATH);

bool somebodyListens()
{
    QLocalSocket probe;
    probe.connectToServer(SingleInstance::socketPath());
    const bool connected = probe.waitForConnected(200);
    probe.abort();
    return connected;
}

// Leaves a socket file that nobody listens on, as a killed instance does.
bool makeStaleSocketFile(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (fd < 0 || size_t(bytes.size()) >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

struct Launch
{
    bool finished = false;
    int exitCode = -1;
    QByteArray standardOutput;
};

Launch launch(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Launch result;
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    return result;
}
}

class TestSingleInstance : public QObject
{
    Q_OBJECT

    // The socket still belongs to the primary: once it is stopped, nobody answers.
    bool somebodyElseListensToo()
    {
        ::kill(pid_t(primary->processId()), SIGSTOP);
        QLocalSocket probe;
        probe.connectToServer(SingleInstance::socketPath());
        bool answered = false;
        if (probe.waitForConnected(1000)) {
            probe.write(QByteArray("TVD1\0\0\0\0", 8));
            answered = probe.waitForReadyRead(1000);
        }
        probe.abort();
        ::kill(pid_t(primary->processId()), SIGCONT);
        return answered;
    }

    std::unique_ptr<QProcess> primary;
    QByteArray primaryOutput;

    // The intake's lines among the window's own diagnostics.
    QStringList primaryLines()
    {
        primaryOutput += primary->readAllStandardOutput();
        QStringList lines;
        for (const QString &line : QString::fromUtf8(primaryOutput).split(u'\n'))
            if (line.startsWith(QStringLiteral("torvanedwformac"), Qt::CaseInsensitive))
                lines.append(line);
        return lines;
    }

    void startPrimary()
    {
        primaryOutput.clear();
        primary = std::make_unique<QProcess>();
        primary->setProcessChannelMode(QProcess::SeparateChannels);
        primary->start(program, {});
        QVERIFY(primary->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(somebodyListens(), 20000);
        QCOMPARE(primary->state(), QProcess::Running);
    }

private slots:
    void cleanup()
    {
        if (primary) {
            primary->kill();
            primary->waitForFinished(10000);
            primary.reset();
        }
    }

    void socketIsPerUserInTheRuntimeFolder()
    {
        const QString path = SingleInstance::socketPath();
        QCOMPARE(QFileInfo(path).path(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
        QVERIFY(path.endsWith(QStringLiteral("com.torvane.downloader.%1.instance").arg(getuid())));
    }

    void secondLaunchHandsOverItsUrl()
    {
        startPrimary();
        const Launch second = launch({QStringLiteral("torvanedwformac://data?vm_idx=17&vv_idx=%ED%95%9C")});
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QVERIFY(second.standardOutput.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{QStringLiteral("torvanedwformac://data?vm_idx=17&vv_idx=한")},
                                  10000);
        QCOMPARE(primary->state(), QProcess::Running);
    }

    // A running instance that cannot answer yet (still starting, or busy) is waited for, not
    // taken over.
    void busyInstanceIsWaitedFor()
    {
        startPrimary();
        QCOMPARE(::kill(pid_t(primary->processId()), SIGSTOP), 0);
        QProcess second;
        second.start(program, {QStringLiteral("torvanedwformac://data?vm_idx=6")});
        QVERIFY(second.waitForStarted(10000));
        QVERIFY(!second.waitForFinished(1500));  // it cannot finish without an answer
        QCOMPARE(::kill(pid_t(primary->processId()), SIGCONT), 0);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{QStringLiteral("torvanedwformac://data?vm_idx=6")}, 10000);
        QVERIFY(!somebodyElseListensToo());
    }

    void badAndOddLaunchesChangeNothing()
    {
        startPrimary();
        for (const QStringList &arguments : {QStringList{QStringLiteral("torvanedwformac://data?vm_idx=%zz")},
                                             QStringList{},
                                             QStringList{QStringLiteral("torvanedwformac://data?vm_idx=%FF")}}) {
            const Launch second = launch(arguments);
            QVERIFY(second.finished);
            QCOMPARE(second.exitCode, 0);
        }
        // Two URLs at once: the first counts. Then a good one shows the first instance is alive
        // and printed nothing for the others.
        QCOMPARE(launch({QStringLiteral("torvanedwformac://data?vm_idx=1"), QStringLiteral("torvanedwformac://data?vm_idx=2")})
                     .exitCode, 0);
        QCOMPARE(launch({QStringLiteral("TORVANEDWFORMAC://data?vm_idx=3")}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(),
                                  QStringList({QStringLiteral("torvanedwformac://data?vm_idx=1"),
                                               QStringLiteral("TORVANEDWFORMAC://data?vm_idx=3")}),
                                  10000);
    }

    void floodOfConnectionsLocksNobodyOut()
    {
        startPrimary();
        std::vector<std::unique_ptr<QLocalSocket>> flood;
        int connected = 0;
        for (int i = 0; i < 3 * SingleInstance::maxConnections; ++i) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(SingleInstance::socketPath());
            if (!socket->waitForConnected(5000))
                continue;  // the backlog is full for a moment
            ++connected;
            if (i % 3 == 1)
                socket->write("GET / HTTP/1.1\r\n\r\n");          // not our message
            else if (i % 3 == 2)
                socket->write(QByteArray("TVD1\0\0\0\1\0\0\0\xff", 12));  // never finished
            flood.push_back(std::move(socket));
        }
        {
            QLocalSocket huge;  // more than any message may be
            huge.connectToServer(SingleInstance::socketPath());
            QVERIFY(huge.waitForConnected(5000));
            huge.write(QByteArray(2 * 1024 * 1024, 'x'));
            huge.waitForBytesWritten(5000);
        }
        for (auto &socket : flood)
            socket->flush();
        QVERIFY(connected > SingleInstance::maxConnections);
        const Launch second = launch({QStringLiteral("torvanedwformac://data?vm_idx=5")});
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{QStringLiteral("torvanedwformac://data?vm_idx=5")}, 10000);
        QCOMPARE(primary->state(), QProcess::Running);
    }

    void killedInstanceIsTakenOver()
    {
        startPrimary();
        primary->kill();  // no chance to clean up
        QVERIFY(primary->waitForFinished(10000));
        QVERIFY(QFileInfo::exists(SingleInstance::socketPath()));
        QVERIFY(!somebodyListens());
        startPrimary();
        QCOMPARE(launch({QStringLiteral("torvanedwformac://data?vm_idx=8")}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{QStringLiteral("torvanedwformac://data?vm_idx=8")}, 10000);
    }

    void staleFilesAreNoReasonToRefuse()
    {
        const QString path = SingleInstance::socketPath();
        QFile::remove(path);
        QVERIFY(makeStaleSocketFile(path));
        // A lock left by a process that is gone.
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForFinished());
        QFile lock(path + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(gone.processId()) + "\ntorvane-downloader\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        startPrimary();
        QCOMPARE(launch({QStringLiteral("torvanedwformac://data?vm_idx=9")}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{QStringLiteral("torvanedwformac://data?vm_idx=9")}, 10000);
    }

    void helpAndVersionNeedNoDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("starts");
        QTest::newRow("help") << QStringLiteral("--help") << QStringLiteral("Usage: torvane-downloader");
        QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral("torvane-downloader ");
    }
    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, starts);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        const Launch run = launch({option}, environment);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(QString::fromUtf8(run.standardOutput).startsWith(starts), run.standardOutput.constData());
        QVERIFY(!somebodyListens());
    }

    void unknownOptionFails()
    {
        const Launch run = launch({QStringLiteral("--frobnicate")});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.standardOutput.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
