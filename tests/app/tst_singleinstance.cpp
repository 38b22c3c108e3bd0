// Real processes of the client: the first one listens, later launches hand their URL over.
#include "instance/SingleInstance.h"
#include "posix/FileDescriptor.h"
#include "shell/InstanceMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString program = QStringLiteral(TORVANE_DOWNLOADER_PATH);

// A launch may wait handoffTimeoutMs for the running instance's socket and as long again for
// each step of the hand-over. The tests wait longer still, so that a slow start on a loaded
// machine shows as the client's own failure, never as the test giving up first.
constexpr int launchLimitMs = 3 * SingleInstance::handoffTimeoutMs + 10000;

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
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (!socket.isOpen() || size_t(bytes.size()) >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return ::bind(socket.get(), reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
}

// A real folder of this user that only this user may enter.
bool isPrivateFolder(const QString &path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == getuid() && (status.st_mode & 077) == 0;
}

// Where a launch used to look for the running instance: a socket there answers nothing.
QString formerSocketName()
{
    return u"com.torvane.downloader.%1.instance"_s.arg(getuid());
}

QProcessEnvironment withRuntimeFolder(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (folder.isNull())
        environment.remove(u"XDG_RUNTIME_DIR"_s);
    else
        environment.insert(u"XDG_RUNTIME_DIR"_s, folder);
    return environment;
}

struct Launch
{
    bool finished = false;
    int exitCode = -1;
    QByteArray standardOutput;
};

Launch launch(const QStringList &arguments,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Launch result;
    if (!process.waitForFinished(launchLimitMs)) {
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
            if (line.startsWith(u"torvanedwformac"_s, Qt::CaseInsensitive))
                lines.append(line);
        return lines;
    }

    void startPrimary(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                      const QStringList &arguments = {})
    {
        primaryOutput.clear();
        primary = std::make_unique<QProcess>();
        primary->setProcessChannelMode(QProcess::SeparateChannels);
        primary->setProcessEnvironment(environment);
        primary->start(program, arguments);
        QVERIFY(primary->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(somebodyListens(), 20000);
        QCOMPARE(primary->state(), QProcess::Running);
    }

    // A private folder of its own, in place of the isolated runtime folder.
    QString otherRuntimeFolder()
    {
        folders.push_back(std::make_unique<QTemporaryDir>());
        const QString path = folders.back()->path();
        ::chmod(QFile::encodeName(path).constData(), 0700);
        return path;
    }

    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    std::vector<std::unique_ptr<QLocalServer>> squatters;

private slots:
    void cleanup()
    {
        if (primary) {
            primary->kill();
            primary->waitForFinished(10000);
            primary.reset();
        }
        primaryOutput.clear();
        squatters.clear();
        folders.clear();
        qunsetenv("XDG_STATE_HOME");
    }

    // The lock and the socket live in the user's state folder, whatever the runtime folder.
    void socketLivesInThePrivateStateFolder_data()
    {
        QTest::addColumn<QString>("stateHome"); // "" leaves it unset
        QTest::addColumn<QString>("expectedFolder");
        const QString home = QDir::homePath() + u"/.local/state/com.torvane.downloader"_s;
        const QString own = QDir::tempPath() + u"/state"_s;
        const QString deep = QDir::tempPath() + u'/' + QString(120, u'd');
        QTest::newRow("unset") << QString() << home;
        QTest::newRow("set") << own << own + u"/com.torvane.downloader"_s;
        QTest::newRow("relative, so ignored") << u"state"_s << home;
        QTest::newRow("too long for a socket address") << deep << deep + u"/com.torvane.downloader"_s;
    }
    void socketLivesInThePrivateStateFolder()
    {
        QFETCH(QString, stateHome);
        QFETCH(QString, expectedFolder);
        if (!stateHome.isEmpty())
            qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome));
        QCOMPARE(SingleInstance::instanceFolder(), expectedFolder);
        startPrimary();

        QVERIFY(isPrivateFolder(expectedFolder));
        QVERIFY(QFileInfo(expectedFolder + u"/instance.lock"_s).isFile());
        const QString socket = SingleInstance::socketPath();
        QVERIFY(QFileInfo(socket).exists());
        QVERIFY(QFile::encodeName(socket).size() < 107);
        QVERIFY(isPrivateFolder(QFileInfo(socket).path()));
        QVERIFY(QFileInfo(socket).path() != u"/tmp"_s);
        QVERIFY(QFileInfo(socket).path() != QDir::tempPath());
        if (QFile::encodeName(expectedFolder).size() < 80)
            QCOMPARE(QFileInfo(socket).path(), expectedFolder);

        const Launch second = launch({u"torvanedwformac://data?vm_idx=4"_s});
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{u"torvanedwformac://data?vm_idx=4"_s}, 10000);
    }

    // Launches that see different runtime folders, or none, or a socket someone else left where
    // the runtime folder would put it, still find the one running instance.
    void launchesInDifferentEnvironmentsMeetOneInstance_data()
    {
        QTest::addColumn<QString>("firstRuntime"); // "own": the isolated one, "other", "unset"
        QTest::addColumn<QString>("secondRuntime");
        QTest::addColumn<bool>("squat"); // a silent listener at the second's former path
        QTest::newRow("runtime folder changed") << "own"
                                                << "other" << false;
        QTest::newRow("unset at the second launch") << "own"
                                                    << "unset" << false;
        QTest::newRow("unset at the first launch") << "unset"
                                                   << "own" << false;
        QTest::newRow("squatted socket in the temporary folder") << "own"
                                                                 << "unset" << true;
        QTest::newRow("squatted socket in the runtime folder") << "own"
                                                               << "other" << true;
    }
    void launchesInDifferentEnvironmentsMeetOneInstance()
    {
        QFETCH(QString, firstRuntime);
        QFETCH(QString, secondRuntime);
        QFETCH(bool, squat);
        const auto runtime = [this](const QString &which) {
            if (which == u"own"_s)
                return qEnvironmentVariable("XDG_RUNTIME_DIR");
            return which == u"other"_s ? otherRuntimeFolder() : QString();
        };
        const QString second = runtime(secondRuntime);
        if (squat) {
            const QString folder = second.isNull() ? QDir::tempPath() : second;
            auto squatter = std::make_unique<QLocalServer>();
            QVERIFY(squatter->listen(QDir(folder).filePath(formerSocketName())));
            squatters.push_back(std::move(squatter));
        }
        startPrimary(withRuntimeFolder(runtime(firstRuntime)));

        const Launch handedOver = launch({u"torvanedwformac://data?vm_idx=21"_s}, withRuntimeFolder(second));
        QVERIFY(handedOver.finished);
        QCOMPARE(handedOver.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{u"torvanedwformac://data?vm_idx=21"_s}, 10000);
        QVERIFY(!somebodyElseListensToo());
    }

    // Launched together, one runs the client and the others hand their addresses to it.
    void simultaneousLaunchesMakeOneInstance()
    {
        std::vector<std::unique_ptr<QProcess>> launches;
        QStringList urls;
        for (int i = 1; i <= 3; ++i) {
            urls.append(u"torvanedwformac://data?vm_idx=%1"_s.arg(i));
            launches.push_back(std::make_unique<QProcess>());
            launches.back()->setProcessEnvironment(withRuntimeFolder(i == 2 ? QString() : otherRuntimeFolder()));
        }
        for (int i = 0; i < 3; ++i)
            launches[size_t(i)]->start(program, {urls.at(i)});
        const auto running = [&] {
            int count = 0;
            for (auto &process : launches) {
                process->waitForFinished(0);
                count += process->state() != QProcess::NotRunning;
            }
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(running(), 1, launchLimitMs);
        for (auto &process : launches) {
            if (process->state() != QProcess::NotRunning) {
                primary = std::move(process);
                continue;
            }
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines().size(), 3, 10000);
        QStringList printed = primaryLines();
        printed.sort();
        QCOMPARE(printed, urls);
    }

    // The lock is held but nobody listens yet: the launch waits for the socket, and takes over
    // when the holder ends without one.
    void launchWaitsForTheLockHolder_data()
    {
        QTest::addColumn<bool>("holderListens");
        QTest::newRow("the holder opens its socket") << true;
        QTest::newRow("the holder ends") << false;
    }
    void launchWaitsForTheLockHolder()
    {
        QFETCH(bool, holderListens);
        QVERIFY(QDir().mkpath(SingleInstance::instanceFolder()));
        // Dropped on every way out, so a failed row leaves no lock behind for the next one.
        FileDescriptor lock(
            ::open(QFile::encodeName(SingleInstance::lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        QVERIFY(lock.isOpen());
        QCOMPARE(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
        QFile::remove(SingleInstance::socketPath());

        const QString url = u"torvanedwformac://data?vm_idx=30"_s;
        if (!holderListens) {
            primaryOutput.clear();
            primary = std::make_unique<QProcess>();
            primary->start(program, {url});
            QVERIFY(primary->waitForStarted(10000));
            QVERIFY(!primary->waitForFinished(1500)); // it cannot go on while the lock is held
            lock.reset();
            QTRY_VERIFY_WITH_TIMEOUT(somebodyListens(), 20000);
            QCOMPARE(primary->state(), QProcess::Running);
            QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{url}, 10000);
            return;
        }
        QProcess second;
        second.start(program, {url});
        QVERIFY(second.waitForStarted(10000));
        QVERIFY(!second.waitForFinished(1500));
        QLocalServer holder;
        QVERIFY(holder.listen(SingleInstance::socketPath()));
        QVERIFY(holder.waitForNewConnection(launchLimitMs));
        QLocalSocket *connection = holder.nextPendingConnection();
        InstanceMessage::Reader reader;
        while (reader.status() == InstanceMessage::Status::Incomplete && connection->waitForReadyRead(10000))
            reader.append(connection->readAll());
        QCOMPARE(reader.status(), InstanceMessage::Status::Complete);
        QCOMPARE(reader.urls(), QList<QByteArray>{url.toUtf8()});
        connection->putChar('K');
        QVERIFY(connection->waitForBytesWritten(5000));
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
    }

    // A link in place of the private folder could lead anywhere: nothing starts, and it says why.
    void linkedInstanceFolderEndsWithAMessage()
    {
        const QString state = QDir::tempPath() + u"/linked-state"_s;
        QVERIFY(QDir().mkpath(state));
        QVERIFY(QFile::link(otherRuntimeFolder(), state + u"/com.torvane.downloader"_s));
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        QProcess run;
        run.start(program, {u"torvanedwformac://data?vm_idx=2"_s});
        QVERIFY(run.waitForFinished(launchLimitMs));
        QCOMPARE(run.exitCode(), 1);
        const QString message = QString::fromLocal8Bit(run.readAllStandardError());
        QVERIFY2(message.contains(state + u"/com.torvane.downloader"_s), qPrintable(message));
        QVERIFY(run.readAllStandardOutput().isEmpty());
    }

    // A state folder that cannot be made or locked starts the client anyway, without the lock,
    // one line saying so; a second launch runs beside it. A read-only or full home is a mount of
    // the launch's own namespace (none where namespaces are not allowed).
    void unusableStateFolderStillStarts_data()
    {
        QTest::addColumn<QString>("setup"); // shell lines run in the launch's namespace, on $0
        QTest::newRow("under a file") << QString();
        QTest::newRow("read-only") << u"mkdir -p \"$0\" && mount --bind \"$0\" \"$0\" && "
                                      "mount -o remount,bind,ro \"$0\""_s;
        QTest::newRow("full") << u"mkdir -p \"$0\" && mount -t tmpfs -o size=4k,nr_inodes=1 none \"$0\""_s;
    }
    void unusableStateFolderStillStarts()
    {
        QFETCH(QString, setup);
        const QString base = otherRuntimeFolder();
        QString state = base + u"/state"_s;
        QStringList command{program, u"torvanedwformac://data?vm_idx=31"_s};
        QString runner = program;
        if (setup.isEmpty()) {
            QFile file(base + u"/file"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            state = file.fileName() + u"/state"_s;
        } else {
            if (QProcess::execute(u"unshare"_s, {u"--mount"_s, u"true"_s}) != 0)
                QSKIP("no mount namespaces here");
            command = QStringList{u"--mount"_s, u"sh"_s, u"-c"_s, setup + u" && exec \"$@\""_s, state} + command;
            runner = u"unshare"_s;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_STATE_HOME"_s, state);
        auto run = [&](QProcess &process, const QString &url) {
            QStringList arguments = runner == program ? command.mid(1) : command;
            arguments.last() = url;
            process.setProcessEnvironment(environment);
            process.start(runner, arguments);
        };
        QProcess first;
        QProcess second;
        run(first, u"torvanedwformac://data?vm_idx=31"_s);
        run(second, u"torvanedwformac://data?vm_idx=32"_s);
        QByteArray out[2], err[2];
        auto seen = [&](int i, QProcess &p, const QByteArray &url) {
            out[i] += p.readAllStandardOutput();
            err[i] += p.readAllStandardError();
            return out[i].contains(url);
        };
        QTRY_VERIFY_WITH_TIMEOUT(seen(0, first, "vm_idx=31") && seen(1, second, "vm_idx=32"), launchLimitMs);
        for (QProcess *p : {&first, &second}) {
            QCOMPARE(p->state(), QProcess::Running);
            p->kill();
            p->waitForFinished(10000);
        }
        for (const QByteArray &text : err) {
            QCOMPARE(text.count("without the instance lock"), 1);
            QVERIFY2(text.contains(QFile::encodeName(state)), text.constData());
            QVERIFY2(!text.contains("not starting"), text.constData());
        }
    }

    void secondLaunchHandsOverItsUrl()
    {
        startPrimary();
        const Launch second = launch({u"torvanedwformac://data?vm_idx=17&vv_idx=%ED%95%9C"_s});
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QVERIFY(second.standardOutput.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{u"torvanedwformac://data?vm_idx=17&vv_idx=한"_s}, 10000);
        QCOMPARE(primary->state(), QProcess::Running);
    }

    // The hand-over needs no display: a platform plugin that does not exist, asked for in the
    // environment or on the command line, would end a launch that loaded one.
    void handOverLoadsNoPlatformPlugin_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("in the environment") << QStringList{};
        QTest::newRow("on the command line") << QStringList{u"-platform"_s, u"no-such-plugin"_s};
    }
    void handOverLoadsNoPlatformPlugin()
    {
        QFETCH(QStringList, options);
        startPrimary();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"no-such-plugin"_s);
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        const Launch second = launch(options + QStringList{u"torvanedwformac://data?vm_idx=31"_s}, environment);
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{u"torvanedwformac://data?vm_idx=31"_s}, 10000);
        QVERIFY(!somebodyElseListensToo());
    }

    // A running instance that cannot answer yet (still starting, or busy) is waited for, not
    // taken over.
    void busyInstanceIsWaitedFor()
    {
        startPrimary();
        QCOMPARE(::kill(pid_t(primary->processId()), SIGSTOP), 0);
        QProcess second;
        second.start(program, {u"torvanedwformac://data?vm_idx=6"_s});
        QVERIFY(second.waitForStarted(10000));
        QVERIFY(!second.waitForFinished(1500)); // it cannot finish without an answer
        QCOMPARE(::kill(pid_t(primary->processId()), SIGCONT), 0);
        QVERIFY(second.waitForFinished(launchLimitMs));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{u"torvanedwformac://data?vm_idx=6"_s}, 10000);
        QVERIFY(!somebodyElseListensToo());
    }

    void badAndOddLaunchesChangeNothing()
    {
        startPrimary();
        for (const QStringList &arguments : {QStringList{u"torvanedwformac://data?vm_idx=%zz"_s}, QStringList{},
                                             QStringList{u"torvanedwformac://data?vm_idx=%FF"_s}}) {
            const Launch second = launch(arguments);
            QVERIFY(second.finished);
            QCOMPARE(second.exitCode, 0);
        }
        // Two URLs at once: the first counts. Then a good one shows the first instance is alive
        // and printed nothing for the others.
        QCOMPARE(launch({u"torvanedwformac://data?vm_idx=1"_s, u"torvanedwformac://data?vm_idx=2"_s}).exitCode, 0);
        QCOMPARE(launch({u"TORVANEDWFORMAC://data?vm_idx=3"_s}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            primaryLines(), QStringList({u"torvanedwformac://data?vm_idx=1"_s, u"TORVANEDWFORMAC://data?vm_idx=3"_s}),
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
                continue; // the backlog is full for a moment
            ++connected;
            if (i % 3 == 1)
                socket->write("GET / HTTP/1.1\r\n\r\n"); // not our message
            else if (i % 3 == 2)
                socket->write(QByteArray("TVD1\0\0\0\1\0\0\0\xff", 12)); // never finished
            flood.push_back(std::move(socket));
        }
        {
            QLocalSocket huge; // more than any message may be
            huge.connectToServer(SingleInstance::socketPath());
            QVERIFY(huge.waitForConnected(5000));
            huge.write(QByteArray(2 * 1024 * 1024, 'x'));
            huge.waitForBytesWritten(5000);
        }
        for (auto &socket : flood)
            socket->flush();
        QVERIFY(connected > SingleInstance::maxConnections);
        const Launch second = launch({u"torvanedwformac://data?vm_idx=5"_s});
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{u"torvanedwformac://data?vm_idx=5"_s}, 10000);
        QCOMPARE(primary->state(), QProcess::Running);
    }

    void killedInstanceIsTakenOver()
    {
        startPrimary();
        primary->kill(); // no chance to clean up
        QVERIFY(primary->waitForFinished(10000));
        QVERIFY(QFileInfo::exists(SingleInstance::socketPath()));
        QVERIFY(!somebodyListens());
        startPrimary();
        QCOMPARE(launch({u"torvanedwformac://data?vm_idx=8"_s}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{u"torvanedwformac://data?vm_idx=8"_s}, 10000);
    }

    void staleFilesAreNoReasonToRefuse()
    {
        QVERIFY(QDir().mkpath(SingleInstance::instanceFolder()));
        const QString path = SingleInstance::socketPath();
        QFile::remove(path);
        QVERIFY(makeStaleSocketFile(path));
        // A lock file naming a process that is gone, locked by nobody.
        QProcess gone;
        gone.start(u"true"_s);
        QVERIFY(gone.waitForFinished());
        QFile lock(SingleInstance::lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(gone.processId()) + "\n");
        lock.close();

        startPrimary();
        QCOMPARE(launch({u"torvanedwformac://data?vm_idx=9"_s}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(primaryLines(), QStringList{u"torvanedwformac://data?vm_idx=9"_s}, 10000);
    }

    // A relaunch without a URL asks the running instance to come forward, with the token its
    // launcher gave it; a launch with a URL only hands the URL over.
    void relaunchWithoutUrlBringsTheWindowForward_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("wayland") << u"XDG_ACTIVATION_TOKEN"_s << QByteArray("activation-token_7");
        QTest::newRow("x11") << u"DESKTOP_STARTUP_ID"_s << QByteArray("launcher-42-host_TIME1234");
        QTest::newRow("unusable") << u"XDG_ACTIVATION_TOKEN"_s << QByteArray();
        QTest::newRow("none") << QString() << QByteArray();
    }
    void relaunchWithoutUrlBringsTheWindowForward()
    {
        QFETCH(QString, variable);
        QFETCH(QByteArray, token);
        SingleInstance running;
        QCOMPARE(running.start({}), SingleInstance::Role::Primary);
        QSignalSpy received(&running, &SingleInstance::urlsReceived);
        QSignalSpy activation(&running, &SingleInstance::activationRequested);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"XDG_ACTIVATION_TOKEN"_s);
        environment.remove(u"DESKTOP_STARTUP_ID"_s);
        if (!variable.isEmpty())
            environment.insert(variable, token.isEmpty() ? u"has spaces\nand=more"_s : QString::fromLatin1(token));

        // The answer goes out from this event loop: wait in it, not in QProcess.
        QProcess second;
        QSignalSpy finished(&second, &QProcess::finished);
        second.setProcessEnvironment(environment);
        second.start(program, {u"torvanedwformac://data?vm_idx=4"_s});
        QVERIFY(finished.wait(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(received.size(), 1);
        QVERIFY(activation.isEmpty());

        second.start(program, {});
        QVERIFY(finished.wait(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(activation.size(), 1);
        QCOMPARE(activation.first().first().toByteArray(), token);
    }

    void helpAndVersionNeedNoDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("starts");
        QTest::newRow("help") << u"--help"_s << u"Usage: torvane-downloader"_s;
        QTest::newRow("version") << u"--version"_s << u"torvane-downloader "_s;
    }
    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, starts);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"QT_QPA_PLATFORM"_s);
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        const Launch run = launch({option}, environment);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(QString::fromUtf8(run.standardOutput).startsWith(starts), run.standardOutput.constData());
        QVERIFY(!somebodyListens());
    }

    void unknownOptionFails()
    {
        const Launch run = launch({u"--frobnicate"_s});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.standardOutput.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
