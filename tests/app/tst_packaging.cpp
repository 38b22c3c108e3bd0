// The install rules (staged, real with a prefix, uninstall), the scheme registration script and
// the Debian package built from the same rules, checked with the tools a packager would use.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {
const QString packaging = QStringLiteral(TORVANE_SOURCE_DIR "/packaging");
const QString script = packaging + u"/register-scheme.sh"_s;
const QString buildDir = QStringLiteral(TORVANE_BUILD_DIR);
const QString metainfo = QStringLiteral("share/metainfo/" TORVANE_BUNDLE_ID ".metainfo.xml");

// Every file an install puts under its prefix; nothing else (no caches).
QStringList installedFiles()
{
    QStringList files{u"bin/torvane-downloader"_s, u"libexec/torvane-downloader/torvane-downloader-app"_s,
                      u"share/applications/torvane-downloader.desktop"_s,
                      u"share/icons/hicolor/scalable/apps/torvane-downloader.svg"_s, metainfo};
    // A single arg() call fills both places of %1, so 16 gives hicolor/16x16.
    for (const int size : {16, 32, 48, 64, 128, 256})
        files << u"share/icons/hicolor/%1x%1/apps/torvane-downloader.png"_s.arg(size);
    // Sorted like the result of filesUnder, so the two lists can be compared directly.
    files.sort();
    return files;
}

// What a child process left behind. exitCode stays -1 when it did not start, crashed or ran out of
// time, so comparing it with 0 covers those cases too.
struct Run
{
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Runs a program to its end, for at most five minutes, and collects both output streams whatever
// the outcome. Callers that need DESTDIR or another PATH pass a changed copy of the environment;
// the others inherit that of the test.
Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Searches the PATH of the test itself. Callers use it to leave out a check, or skip a test, that
// needs a tool the machine may lack.
bool have(const char *tool)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

// The file with a user's chosen default handlers. There is no fallback to ~/.config, and init()
// deletes this file, so XDG_CONFIG_HOME must be set to a folder meant for the tests.
QString mimeApps()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + u"/mimeapps.list"_s;
}

// An unreadable file gives the same empty result as an empty one, so callers have to look for
// content that must be there.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every regular file under `root`, relative to it, sorted.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    // Hidden files are listed too, so a stray dot file makes a comparison with the expected list
    // fail.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Width and height from a PNG's header chunk, or 0x0.
QSize pngSize(const QByteArray &png)
{
    // The signature takes 8 bytes and the first chunk's length 4, so its type is at 12, the width
    // at 16 and the height at 20. That needs 24 bytes, and the size test has to come before the
    // indexing below.
    if (!png.startsWith("\x89PNG\r\n\x1a\n") || png.size() < 24 || png.mid(12, 4) != "IHDR")
        return {};
    const auto word = [&png](int at) {
        // PNG numbers have their highest byte first: 00 00 01 00 is 256. The step through quint8
        // matters from 0x80 up, the last byte of a width of 128, which a signed char would turn
        // negative.
        return int(quint32(quint8(png[at])) << 24 | quint32(quint8(png[at + 1])) << 16
                   | quint32(quint8(png[at + 2])) << 8 | quint32(quint8(png[at + 3])));
    };
    return {word(16), word(20)};
}

// An install writes the build tree's install_manifest.txt, which the uninstall target reads: a
// test's install must not make it forget a developer's own install.
class ManifestKeeper
{
public:
    // Reads the manifest when built, so it must exist before the install runs. The destructor puts
    // the content back, also when a failed QVERIFY leaves the test early.
    ManifestKeeper()
        : m_path(buildDir + u"/install_manifest.txt"_s)
        , m_existed(QFile::exists(m_path))
    {
        if (m_existed)
            m_saved = contents(m_path);
    }
    ~ManifestKeeper()
    {
        // Removed in any case: where there was no manifest before the test, none may remain after
        // it.
        QFile::remove(m_path);
        QFile file(m_path);
        if (m_existed && file.open(QIODevice::WriteOnly))
            file.write(m_saved);
    }
    // A copy would restore the file a second time, possibly after someone else had written it.
    ManifestKeeper(const ManifestKeeper &) = delete;
    ManifestKeeper &operator=(const ManifestKeeper &) = delete;

private:
    // Must stay declared before m_existed, whose initializer reads it.
    QString m_path;
    bool m_existed;
    QByteArray m_saved;
};

// The checks of an installed (or unpacked) .desktop file whose program lies at `exec`.
void checkDesktopEntry(const QString &path, const QByteArray &exec)
{
    // A failed check returns from this helper only. The calling test is marked as failed but goes
    // on with its next line.
    const QByteArray entry = contents(path);
    // The line breaks on both sides make this match a whole line. `exec` has to be given as it
    // stands in the file, with its quotes and doubled percent signs.
    QVERIFY2(entry.contains(QByteArray("\nExec=" + exec + " %u\n")), entry.constData());
    QVERIFY(entry.contains("\nMimeType=x-scheme-handler/torvanedwformac;\n"));
    QVERIFY(entry.contains("\nIcon=torvane-downloader\n"));
    QVERIFY(entry.contains("\nName[ko]="));
    QVERIFY(entry.contains("\nComment[ko]="));
    if (have("desktop-file-validate")) {
        const Run check = run(u"desktop-file-validate"_s, {path});
        // The validator can print warnings and still exit with 0, so its output must be empty as
        // well.
        QVERIFY2(check.exitCode == 0 && check.standardOutput.isEmpty(), qPrintable(check.standardOutput));
    }
}

// Checks the licences and that the entry points at the .desktop file by the name it is installed
// under, then has appstreamcli validate the file where that is available. --no-net keeps the
// result from depending on a network connection.
void checkMetainfo(const QString &path)
{
    const QByteArray xml = contents(path);
    QVERIFY(xml.contains("<metadata_license>CC0-1.0</metadata_license>"));
    QVERIFY(xml.contains("<launchable type=\"desktop-id\">torvane-downloader.desktop</launchable>"));
    QVERIFY(xml.contains("<project_license>" TORVANE_PROJECT_LICENSE "</project_license>"));
    if (have("appstreamcli")) {
        const Run check = run(u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s, path});
        QVERIFY2(check.exitCode == 0, qPrintable(check.standardOutput + check.standardError));
    }
}
}

// Runs the script, the install and the package tools as child processes and judges them by exit
// code, output and the files they leave. `apps` plays the applications folder for the script tests
// and is refilled by init(). Tests that install or pack work in a temporary folder of their own
// and hold a ManifestKeeper meanwhile.
class TestPackaging : public QObject
{
    Q_OBJECT

    QTemporaryDir apps;

private slots:
    // QTest calls this before each test function and each data row, so each starts without a
    // mimeapps.list and with a single .desktop file.
    void init()
    {
        QFile::remove(mimeApps());
        // The folder is deleted and made again under the same path, which clears leftovers such as
        // a mimeinfo.cache from the test before.
        QDir(apps.path()).removeRecursively();
        QVERIFY(QDir().mkpath(apps.path()));
        QFile entry(apps.filePath(u"torvane-downloader.desktop"_s));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Torvane Downloader\nExec=/usr/bin/torvane-downloader %u\n"
                    "MimeType=x-scheme-handler/torvanedwformac;\n");
    }

    void iconIsAnSvgDrawing()
    {
        QXmlStreamReader xml(contents(packaging + u"/torvane-downloader.svg"_s));
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), u"svg"_s);
        // The reader notices an error only when it gets there, so the whole drawing is read before
        // hasError() is asked.
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }

    // A real install refreshes the desktop's cache of handlers and chooses nobody's default.
    void registrationRefreshesTheHandlerCache()
    {
        if (!have("update-desktop-database"))
            QSKIP("update-desktop-database is not installed");
        const Run registration = run(script, {apps.path()});
        QCOMPARE(registration.exitCode, 0);
        QVERIFY(contents(apps.filePath(u"mimeinfo.cache"_s))
                    .contains("x-scheme-handler/torvanedwformac=torvane-downloader.desktop"));
        QVERIFY(!QFile::exists(mimeApps()));
    }

    void stagedRegistrationWritesNothing()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // DESTDIR marks a staged install. A cache written then would end up among the packaged
        // files, so the folder must still hold only the entry from init().
        environment.insert(u"DESTDIR"_s, apps.path());
        const Run registration = run(script, {apps.path()}, environment);
        QCOMPARE(registration.exitCode, 0);
        QCOMPARE(filesUnder(apps.path()), QStringList{u"torvane-downloader.desktop"_s});
        QVERIFY(!QFile::exists(mimeApps()));
    }

    void missingToolsNeverFailTheInstall_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("with a folder") << apps.path();
        QTest::newRow("no such folder") << u"/nonexistent/applications"_s;
        // The null string stands for calling the script with no argument at all, which is not the
        // same as passing an empty one.
        QTest::newRow("no folder") << QString();
    }
    void missingToolsNeverFailTheInstall()
    {
        QFETCH(QString, folder);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No tool can be found with this PATH, which is why the shell is started by its full path
        // below.
        environment.insert(u"PATH"_s, u"/nonexistent"_s);
        environment.remove(u"DISPLAY"_s);
        const QStringList arguments = folder.isEmpty() ? QStringList{script} : QStringList{script, folder};
        const Run registration = run(u"/bin/sh"_s, arguments, environment);
        QCOMPARE(registration.exitCode, 0);
        // Success alone is not enough: the script has to say on stderr that something was left
        // out.
        QVERIFY(registration.standardError.contains(u"register-scheme:"_s));
        QVERIFY(!QFile::exists(mimeApps()));
    }

    // The rules into a staging folder, as a packager runs them: the files and nothing else.
    void stagedInstallPutsEverythingInPlace()
    {
        const ManifestKeeper keeper;
        QTemporaryDir stage;
        QVERIFY(stage.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DESTDIR"_s, stage.path());
        // The files land in the staging folder followed by /usr, while the .desktop entry must
        // still name /usr/bin, where the program will finally lie.
        const Run install = run(u"cmake"_s, {u"--install"_s, buildDir, u"--prefix"_s, u"/usr"_s}, environment);
        QVERIFY2(install.exitCode == 0, qPrintable(install.standardError));

        QStringList expected;
        // The same prefix in front of each entry keeps the list sorted, so it needs no second
        // sort.
        for (const QString &file : installedFiles())
            expected << u"usr/"_s + file;
        QCOMPARE(filesUnder(stage.path()), expected); // no mimeinfo.cache, no icon cache
        checkDesktopEntry(stage.filePath(u"usr/share/applications/torvane-downloader.desktop"_s),
                          "/usr/bin/torvane-downloader");
        checkMetainfo(stage.filePath(u"usr/"_s + metainfo));
        // A missing or damaged icon yields a size equal to none of these, so this also checks that
        // the files can be read as PNG.
        for (const int size : {16, 32, 48, 64, 128, 256})
            QCOMPARE(pngSize(contents(
                         stage.filePath(u"usr/share/icons/hicolor/%1x%1/apps/torvane-downloader.png"_s.arg(size)))),
                     QSize(size, size));
        QVERIFY(!QFile::exists(mimeApps())); // nobody's handler chosen
    }

    // A real install under a prefix given only at install time (with characters the Exec line
    // must quote), then the uninstall target's script.
    void installWithPrefixThenUninstall()
    {
        const ManifestKeeper keeper;
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // The space forces quotes around the path in the Exec line, and the percent sign has to be
        // doubled there.
        const QString prefix = base.filePath(u"my apps 100%"_s);
        const Run install = run(u"cmake"_s, {u"--install"_s, buildDir, u"--prefix"_s, prefix});
        QVERIFY2(install.exitCode == 0, qPrintable(install.standardError));

        QStringList expected = installedFiles();
        // The install refreshes the handler cache only where the tool exists, so the expected list
        // depends on the machine.
        const bool refreshed = have("update-desktop-database");
        if (refreshed)
            expected << u"share/applications/mimeinfo.cache"_s;
        expected.sort();
        QCOMPARE(filesUnder(prefix), expected);
        // A prefix ending in "my apps 100%" must appear as "my apps 100%%", with the whole program
        // path in double quotes.
        checkDesktopEntry(prefix + u"/share/applications/torvane-downloader.desktop"_s,
                          '"' + prefix.toUtf8().replace("%", "%%") + "/bin/torvane-downloader\"");
        if (refreshed)
            QVERIFY(contents(prefix + u"/share/applications/mimeinfo.cache"_s)
                        .contains("x-scheme-handler/torvanedwformac=torvane-downloader.desktop"));

        // The installed command finds the installed client from its own location.
        const Run version = run(prefix + u"/bin/torvane-downloader"_s, {u"--version"_s});
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(version.standardOutput.contains(QStringLiteral(TORVANE_VERSION_TEXT)),
                 qPrintable(version.standardOutput));

        // The user's own file in a shared folder stays.
        QFile own(prefix + u"/share/applications/mine.txt"_s);
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.close();
        // Uninstalling reads the manifest that the install above has just written, so `keeper` may
        // put the old one back only after this.
        const Run uninstall = run(u"cmake"_s, {u"-P"_s, buildDir + u"/packaging/Uninstall.cmake"_s});
        QVERIFY2(uninstall.exitCode == 0, qPrintable(uninstall.standardError));
        // Apart from the user's file nothing may be left, and that includes the mimeinfo.cache
        // where one was made.
        QCOMPARE(filesUnder(prefix), QStringList{u"share/applications/mine.txt"_s});
    }

    // The Debian package from the same rules: its files, its fields, its .desktop entry.
    void debianPackage()
    {
        // One missing tool skips the whole test. `file` is also used directly at the end, to look
        // at the packaged programs.
        for (const char *tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "file"})
            if (!have(tool))
                QSKIP(qPrintable(u"%1 is not installed (dpkg-dev, file)"_s.arg(QString::fromLatin1(tool))));
        const ManifestKeeper keeper;
        QTemporaryDir out;
        QVERIFY(out.isValid());
        // -B sends the package to the temporary folder instead of the build tree.
        const Run pack = run(
            u"cpack"_s, {u"-G"_s, u"DEB"_s, u"--config"_s, buildDir + u"/CPackConfig.cmake"_s, u"-B"_s, out.path()});
        QVERIFY2(pack.exitCode == 0, qPrintable(pack.standardOutput + pack.standardError));
        const QStringList debs = QDir(out.path()).entryList({u"*.deb"_s}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());
        QVERIFY(debs.first().startsWith(QStringLiteral("torvane-downloader_" TORVANE_VERSION_TEXT "_")));

        const Run listing = run(u"dpkg-deb"_s, {u"-c"_s, deb});
        QCOMPARE(listing.exitCode, 0);
        QStringList files;
        // The listing looks like tar's: the type and permissions come first and the path last.
        // Folders start with d and are passed over; "./usr/bin/torvane-downloader" loses its first
        // six characters and becomes "bin/torvane-downloader", the form installedFiles() uses.
        // This works as long as no path contains a space.
        for (const QString &line : listing.standardOutput.split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(u'd'))
                files << line.section(u' ', -1).mid(u"./usr/"_s.size());
        files.sort();
        QCOMPARE(files, installedFiles());

        // dpkg-deb ends the value with a line break, which is trimmed for the comparisons below.
        const auto field = [&deb](const char *name) {
            return run(u"dpkg-deb"_s, {u"-f"_s, deb, QString::fromLatin1(name)}).standardOutput.trimmed();
        };
        QCOMPARE(field("Package"), u"torvane-downloader"_s);
        QCOMPARE(field("Version"), QStringLiteral(TORVANE_VERSION_TEXT));
        QCOMPARE(field("Maintainer"), QStringLiteral(TORVANE_PACKAGE_MAINTAINER));
        const QString depends = field("Depends");
        for (const char *need :
             {"libqt6svg6", "fonts-noto-cjk | fonts-nanum", "libqt6webenginecore6-bin", "qt6-qpa-plugins",
              "libqt6widgets6", "libcurl4"}) // the last two from the linked libraries
            QVERIFY2(depends.contains(QString::fromLatin1(need)), qPrintable(depends));
        QCOMPARE(field("Recommends"), u"gnome-keyring | kwalletmanager, xdg-utils, qt6-translations-l10n"_s);

        // No maintainer scripts: removing the package touches nothing but its own files.
        const Run control = run(u"dpkg-deb"_s, {u"-I"_s, deb});
        // dpkg-deb -I lists the package's control files by name, so a maintainer script would show
        // up in this output.
        for (const char *maintainerScript : {"preinst", "postinst", "prerm", "postrm"})
            QVERIFY2(!control.standardOutput.contains(QString::fromLatin1(maintainerScript)),
                     qPrintable(control.standardOutput));

        // Unpacking with -x installs nothing and needs no root rights, so the packaged files can
        // be checked in the temporary folder.
        const QString unpacked = out.filePath(u"root"_s);
        QCOMPARE(run(u"dpkg-deb"_s, {u"-x"_s, deb, unpacked}).exitCode, 0);
        checkDesktopEntry(unpacked + u"/usr/share/applications/torvane-downloader.desktop"_s,
                          "/usr/bin/torvane-downloader");
        checkMetainfo(unpacked + u"/usr/"_s + metainfo);
        for (const char *program :
             {"/usr/bin/torvane-downloader", "/usr/libexec/torvane-downloader/torvane-downloader-app"}) {
            const Run kind = run(u"file"_s, {unpacked + QString::fromLatin1(program)});
            // "not stripped" contains "stripped", so the first test alone would accept both.
            QVERIFY2(kind.standardOutput.contains(u"ELF"_s) && kind.standardOutput.contains(u"stripped"_s)
                         && !kind.standardOutput.contains(u"not stripped"_s),
                     qPrintable(kind.standardOutput));
        }
    }
};

QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
