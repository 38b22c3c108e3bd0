// The torvane-downloader command: it starts the full client found by its own location only,
// and hands a URL to a running instance without loading the widgets.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString launcher = QStringLiteral(TORVANE_DOWNLOADER_PATH);
const QString client = QStringLiteral(TORVANE_CLIENT_APP_PATH);

// Writes a script that only its owner can run and whose one command touches `marker`. The marker's
// path is placed between single quotes, so it must not contain one itself.
bool writeScript(const QString &path, const QString &marker)
{
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
    // Closing writes out what is still buffered, so the script is complete before it becomes
    // executable.
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// ldd also lists libraries that are pulled in by other libraries. The result is empty when it
// cannot start or takes over a minute, so a caller that looks for absent names must first check
// that an expected one is there.
QByteArray sharedLibraries(const QString &program)
{
    QProcess ldd;
    ldd.start(u"ldd"_s, {program});
    return ldd.waitForFinished(60000) ? ldd.readAllStandardOutput() : QByteArray();
}
}

// The launcher is run as a real process in each test. What it may do depends on where its file
// lies, so the tests compare the build tree, where the client can be found, with a folder holding
// nothing but the launcher.
class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void startsTheClientBesideIt()
    {
        QProcess process;
        process.start(launcher, {u"--version"_s});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QProcess direct;
        direct.start(client, {u"--version"_s});
        QVERIFY(direct.waitForFinished(60000));
        // Equal output shows that the argument was passed on and that the launcher printed nothing
        // of its own.
        QCOMPARE(process.readAllStandardOutput(), direct.readAllStandardOutput());
    }

    // A client put on the PATH or in the working folder is someone else's code: a launcher with
    // no client beside it says so and runs neither.
    void neverStartsAClientFromPathOrWorkingFolder()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        QVERIFY(QDir(base.path()).mkpath(u"bin"_s) && QDir(base.path()).mkpath(u"path"_s));
        const QString lone = base.filePath(u"bin/torvane-downloader"_s);
        // It has to be a copy. The launcher finds itself through /proc/self/exe, which resolves
        // symbolic links, so a link would lead back to the build tree and the real client there.
        QVERIFY(QFile::copy(launcher, lone));
        const QString marker = base.filePath(u"ran"_s);
        QVERIFY(writeScript(base.filePath(u"path/torvane-downloader-app"_s), marker));
        QVERIFY(writeScript(base.filePath(u"torvane-downloader-app"_s), marker));

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The whole search path is now the decoy's folder, and the working folder set below holds
        // the second decoy.
        environment.insert(u"PATH"_s, base.filePath(u"path"_s));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(base.path());
        // With a URL the launcher first asks for a running instance and looks for a client only
        // when none takes it, so the test relies on none being reachable.
        process.start(lone, {u"torvanedwformac://data?vm_idx=1"_s});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // 1 is what the launcher itself returns once no candidate could be started; a program
        // started in its place would have returned its own code.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(process.readAllStandardError().contains("cannot start the client"), "no message");
        QVERIFY(!QFile::exists(marker));
    }

    void linksNoWidgetsOrWebEngine()
    {
        const QByteArray libraries = sharedLibraries(launcher);
        // Proves that the listing is real. An empty one would pass all the checks for absent
        // libraries below.
        QVERIFY2(libraries.contains("libQt6Core"), libraries.constData());
        // These are matched as parts of names, so libQt6WebEngine covers its Core and Widgets
        // libraries alike.
        for (const char *heavy :
             {"libQt6Widgets", "libQt6Gui", "libQt6WebEngine", "libcurl", "libqt6keychain", "libQt6DBus"})
            QVERIFY2(!libraries.contains(heavy), heavy);
    }
};

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
