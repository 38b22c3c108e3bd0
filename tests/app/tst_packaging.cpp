// The install rules (staged, real with a prefix, uninstall), the scheme registration script and
// the Debian package built from the same rules, checked with the tools a packager would use.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// The source and build folders, the identifier and the version come in as compile definitions, so
// the tests work from any working directory.
const QString packaging = QStringLiteral(TORVANE_SOURCE_DIR "/packaging");
const QString script = packaging + u"/register-scheme.sh"_s;
const QString buildDir = QStringLiteral(TORVANE_BUILD_DIR);
const QString metainfo = QStringLiteral("share/metainfo/" TORVANE_BUNDLE_ID ".metainfo.xml");
const QString entryName = QStringLiteral(TORVANE_BUNDLE_ID ".desktop");
const QString desktopEntry = u"share/applications/"_s + entryName;

// Every file an install puts under its prefix; nothing else (no caches).
QStringList installedFiles()
{
    QStringList files{u"bin/torvane-downloader"_s,
                      u"libexec/torvane-downloader/torvane-downloader-app"_s,
                      desktopEntry,
                      u"share/icons/hicolor/scalable/apps/torvane-downloader.svg"_s,
                      metainfo,
                      u"share/doc/torvane-downloader/copyright"_s,
                      u"share/doc/torvane-downloader/changelog.gz"_s,
                      u"share/man/man1/torvane-downloader.1.gz"_s,
                      u"share/torvane-downloader/translations/torvane_en.qm"_s};
    for (const int size : {16, 32, 48, 64, 128, 256})
        files << u"share/icons/hicolor/%1x%1/apps/torvane-downloader.png"_s.arg(size);
    // Sorted because it is compared as a list with filesUnder() and with the package listing,
    // which are sorted as well.
    files.sort();
    return files;
}

// The outcome of one finished or failed process. An exit code of -1 means that there is none: the
// program did not start, crashed or ran out of time.
struct Run
{
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Runs a program to its end, for at most five minutes, and collects both output streams. Output is
// read even after a failure, so that a check can print what was said.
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

// Looks along the PATH of the test process. Tests use it to skip what needs an optional tool
// instead of failing.
bool have(const char *tool)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

// The file that would record a user's chosen handlers. init() deletes it, so XDG_CONFIG_HOME must
// point to a throw-away folder while these tests run.
QString mimeApps()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + u"/mimeapps.list"_s;
}

// A file that cannot be opened reads as empty, so the checks on its text fail in the ordinary way.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every regular file under `root`, relative to it, sorted.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    // Hidden and system entries are included so that a stray dot file or broken link also shows up
    // as a difference.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Width and height from a PNG's header chunk, or 0x0.
QSize pngSize(const QByteArray &png)
{
    // The signature takes 8 bytes and the chunk length 4, so the chunk type starts at 12, the
    // width at 16 and the height at 20. Hence at least 24 bytes are needed.
    if (!png.startsWith("\x89PNG\r\n\x1a\n") || png.size() < 24 || png.mid(12, 4) != "IHDR")
        return {};
    const auto word = [&png](int at) {
        // PNG numbers have their high byte first: 00 00 01 00 is 256. The cast to quint8 keeps a
        // byte of 0x80 or more from being widened as a negative number.
        return int(quint32(quint8(png[at])) << 24 | quint32(quint8(png[at + 1])) << 16
                   | quint32(quint8(png[at + 2])) << 8 | quint32(quint8(png[at + 3])));
    };
    return {word(16), word(20)};
}

// An install writes the build tree's install_manifest.txt and the install record, which the
// uninstall target reads: a test's install must not make it forget a developer's own install.
class FileKeeper
{
public:
    // Notes whether the file was there at all, since an empty file and a missing one have to be
    // restored differently. m_path must stay declared before m_existed, which is initialised from
    // it.
    explicit FileKeeper(const QString &path)
        : m_path(path)
        , m_existed(QFile::exists(m_path))
    {
        if (m_existed)
            m_saved = contents(m_path);
    }
    // Removes whatever the test left and writes the old bytes back only if there was a file
    // before.
    ~FileKeeper()
    {
        QFile::remove(m_path);
        QFile file(m_path);
        if (m_existed && file.open(QIODevice::WriteOnly))
            file.write(m_saved);
    }
    FileKeeper(const FileKeeper &) = delete;
    FileKeeper &operator=(const FileKeeper &) = delete;

private:
    QString m_path;
    bool m_existed;
    QByteArray m_saved;
};

// Guards both files for one test. It must be created before the first install or packaging step; a
// failed QVERIFY returns from the test, and the destructors then still restore the files.
struct ManifestKeeper
{
    FileKeeper manifest{buildDir + u"/install_manifest.txt"_s};
    FileKeeper record{buildDir + u"/torvane_install_record.txt"_s};
};

// What lintian says of a package, but its notes: every error and warning line.
QStringList lintianComplaints(const QString &deb)
{
    // A limit of 0 means no limit, so repeated tags are not cut short.
    const Run check = run(u"lintian"_s, {u"--tag-display-limit"_s, u"0"_s, deb});
    QStringList complaints;
    const QString said = check.standardOutput + check.standardError;
    for (const QString &line : said.split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(u"E: "_s) || line.startsWith(u"W: "_s))
            complaints << line;
    // Without this line a crash or a timeout, which may print nothing, would look like a package
    // without complaints.
    if (check.exitCode < 0)
        complaints << u"lintian did not finish"_s;
    return complaints;
}

// The checks of an installed (or unpacked) .desktop file whose program lies at `exec`.
void checkDesktopEntry(const QString &path, const QByteArray &exec)
{
    const QByteArray entry = contents(path);
    // The line breaks on both sides make this a match of the whole line, so extra arguments or a
    // different quoting fail.
    QVERIFY2(entry.contains(QByteArray("\nExec=" + exec + " %u\n")), entry.constData());
    QVERIFY(entry.contains("\nMimeType=x-scheme-handler/torvanedwformac;\n"));
    QVERIFY(entry.contains("\nIcon=torvane-downloader\n"));
    QVERIFY(entry.contains("\nName[ko]="));
    QVERIFY(entry.contains("\nComment[ko]="));
    // A dock matches the window (X11 class, Wayland application id) to the entry by its name.
    QVERIFY(entry.contains("\nStartupWMClass=" TORVANE_BUNDLE_ID "\n"));
    QVERIFY(entry.contains("\nKeywords=download;"));
    QVERIFY(entry.contains("\nKeywords[ko]="));
    if (have("desktop-file-validate")) {
        const Run check = run(u"desktop-file-validate"_s, {path});
        QVERIFY2(check.exitCode == 0 && check.standardOutput.isEmpty(), qPrintable(check.standardOutput));
    }
}

// Compares the metadata with the identifier, licence and version the build was configured with. A
// failed QVERIFY returns only from this helper: the test is marked as failed, but its caller goes
// on.
void checkMetainfo(const QString &path)
{
    const QByteArray xml = contents(path);
    QVERIFY(xml.contains("<metadata_license>CC0-1.0</metadata_license>"));
    QVERIFY(xml.contains("<launchable type=\"desktop-id\">" TORVANE_BUNDLE_ID ".desktop</launchable>"));
    QVERIFY(xml.contains("<project_license>" TORVANE_PROJECT_LICENSE "</project_license>"));
    QVERIFY(xml.contains("<release version=\"" TORVANE_VERSION_TEXT "\" date=\""));
    if (have("appstreamcli")) {
        // Pedantic remarks are searched for in the output as well, so a zero exit code alone is
        // not enough. With --no-net the result does not depend on a connection.
        const Run check = run(u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s, u"--pedantic"_s, path});
        QVERIFY2(check.exitCode == 0 && !check.standardOutput.contains(u"P: "_s),
                 qPrintable(check.standardOutput + check.standardError));
    }
}
}

// Checks the packaging by running the real tools on temporary folders and comparing complete file
// lists, so an extra file fails as surely as a missing one. The registration tests share the apps
// folder, which init() rebuilds before each test and each data row. The install and package tests
// make their own folders and guard the build tree's records with a ManifestKeeper.
class TestPackaging : public QObject
{
    Q_OBJECT

    QTemporaryDir apps;

private slots:
    void init()
    {
        // Must be gone before each test, as its absence afterwards is the proof that no default
        // handler was chosen.
        QFile::remove(mimeApps());
        // This removes the folder itself too, so it has to be made again at the same path.
        QDir(apps.path()).removeRecursively();
        QVERIFY(QDir().mkpath(apps.path()));
        QFile entry(apps.filePath(entryName));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // The smallest entry that serves the purpose: the MimeType line is what the desktop
        // database tool indexes.
        entry.write("[Desktop Entry]\nType=Application\nName=Torvane Downloader\nExec=/usr/bin/torvane-downloader %u\n"
                    "MimeType=x-scheme-handler/torvanedwformac;\n");
    }

    void iconIsAnSvgDrawing()
    {
        QXmlStreamReader xml(contents(packaging + u"/torvane-downloader.svg"_s));
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), u"svg"_s);
        // Reading stops at the end or at the first error, so the check afterwards covers the whole
        // document and not just its root element.
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }

    // A real install refreshes the desktop's cache of handlers and chooses nobody's default.
    void registrationRefreshesTheHandlerCache()
    {
        if (!have("update-desktop-database"))
            QSKIP("update-desktop-database is not installed");
        // Without DESTDIR the script treats this as a real install and refreshes the cache in the
        // given folder.
        const Run registration = run(script, {apps.path()});
        QCOMPARE(registration.exitCode, 0);
        QVERIFY(contents(apps.filePath(u"mimeinfo.cache"_s))
                    .contains("x-scheme-handler/torvanedwformac=" TORVANE_BUNDLE_ID ".desktop"));
        QVERIFY(!QFile::exists(mimeApps()));
    }

    void stagedRegistrationWritesNothing()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // DESTDIR is how a packager marks a staged install. A cache written now would end up in
        // the package, so the folder must still hold the entry alone.
        environment.insert(u"DESTDIR"_s, apps.path());
        const Run registration = run(script, {apps.path()}, environment);
        QCOMPARE(registration.exitCode, 0);
        QCOMPARE(filesUnder(apps.path()), QStringList{entryName});
        QVERIFY(!QFile::exists(mimeApps()));
    }

    void missingToolsNeverFailTheInstall_data()
    {
        QTest::addColumn<QString>("folder");
        // The table is filled before init() runs, but the path can be used already: init() empties
        // the folder and keeps its name.
        QTest::newRow("with a folder") << apps.path();
        QTest::newRow("no such folder") << u"/nonexistent/applications"_s;
        QTest::newRow("no folder") << QString();
    }
    void missingToolsNeverFailTheInstall()
    {
        QFETCH(QString, folder);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With this PATH the script finds no outside tool. The shell is therefore started by its
        // absolute path.
        environment.insert(u"PATH"_s, u"/nonexistent"_s);
        environment.remove(u"DISPLAY"_s);
        // The empty row leaves the argument out altogether, which is not the same as passing an
        // empty one.
        const QStringList arguments = folder.isEmpty() ? QStringList{script} : QStringList{script, folder};
        const Run registration = run(u"/bin/sh"_s, arguments, environment);
        QCOMPARE(registration.exitCode, 0);
        // The script must report what it could not do, yet still succeed, so that the install goes
        // on.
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
        // The files land under the stage, in usr/, while the paths written into them start at
        // /usr. That is why the entry is expected to name /usr/bin and not the stage.
        const Run install = run(u"cmake"_s, {u"--install"_s, buildDir, u"--prefix"_s, u"/usr"_s}, environment);
        QVERIFY2(install.exitCode == 0, qPrintable(install.standardError));

        QStringList expected;
        // The same prefix on each name keeps the sorted order, so no second sort is needed.
        for (const QString &file : installedFiles())
            expected << u"usr/"_s + file;
        QCOMPARE(filesUnder(stage.path()), expected); // no mimeinfo.cache, no icon cache
        checkDesktopEntry(stage.filePath(u"usr/"_s + desktopEntry), "/usr/bin/torvane-downloader");
        checkMetainfo(stage.filePath(u"usr/"_s + metainfo));
        // The pixel size in each PNG must agree with the folder it is installed in, since icon
        // themes choose by folder.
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
        const QString prefix = base.filePath(u"my apps 100%"_s);
        const Run install = run(u"cmake"_s, {u"--install"_s, buildDir, u"--prefix"_s, prefix});
        QVERIFY2(install.exitCode == 0, qPrintable(install.standardError));

        // The cache is expected only where the tool that writes it exists. It belongs in the
        // middle of the list, hence the sort after adding it.
        QStringList expected = installedFiles();
        const bool refreshed = have("update-desktop-database");
        if (refreshed)
            expected << u"share/applications/mimeinfo.cache"_s;
        expected.sort();
        QCOMPARE(filesUnder(prefix), expected);
        // The space calls for quotes, and a percent sign is doubled because it starts a field code
        // in an Exec line: a prefix ending in "my apps 100%" must appear as "my apps
        // 100%%/bin/torvane-downloader" within the quotes.
        checkDesktopEntry(prefix + u'/' + desktopEntry,
                          '"' + prefix.toUtf8().replace("%", "%%") + "/bin/torvane-downloader\"");
        if (refreshed)
            QVERIFY(contents(prefix + u"/share/applications/mimeinfo.cache"_s)
                        .contains("x-scheme-handler/torvanedwformac=" TORVANE_BUNDLE_ID ".desktop"));

        // The installed command finds the installed client from its own location.
        const Run version = run(prefix + u"/bin/torvane-downloader"_s, {u"--version"_s});
        // The launcher leaves the version option to the full client, so a correct answer shows
        // that it found and started it.
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(version.standardOutput.contains(QStringLiteral(TORVANE_VERSION_TEXT)),
                 qPrintable(version.standardOutput));

        // The user's own file in a shared folder stays.
        QFile own(prefix + u"/share/applications/mine.txt"_s);
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.close();
        const Run uninstall = run(u"cmake"_s, {u"-P"_s, buildDir + u"/packaging/Uninstall.cmake"_s});
        QVERIFY2(uninstall.exitCode == 0, qPrintable(uninstall.standardError));
        // The handler cache has to go as well, although it was made by the refresh and is not one
        // of the installed files.
        QCOMPARE(filesUnder(prefix), QStringList{u"share/applications/mine.txt"_s});
    }

    // The Debian package from the same rules: its files, its fields, its .desktop entry.
    void debianPackage()
    {
        // The loop skips at the first missing tool and names it. dpkg-shlibdeps supplies the
        // dependencies on linked libraries that are checked below.
        for (const char *tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "file"})
            if (!have(tool))
                QSKIP(qPrintable(u"%1 is not installed (dpkg-dev, file)"_s.arg(QString::fromLatin1(tool))));
        const ManifestKeeper keeper;
        QTemporaryDir out;
        QVERIFY(out.isValid());
        // The -B option puts the package into the temporary folder, so the search below cannot
        // pick up an older one from the build tree.
        const Run pack = run(
            u"cpack"_s, {u"-G"_s, u"DEB"_s, u"--config"_s, buildDir + u"/CPackConfig.cmake"_s, u"-B"_s, out.path()});
        QVERIFY2(pack.exitCode == 0, qPrintable(pack.standardOutput + pack.standardError));
        const QStringList debs = QDir(out.path()).entryList({u"*.deb"_s}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());
        // The name ends with the architecture, which depends on the machine and is left unchecked.
        QVERIFY(debs.first().startsWith(QStringLiteral("torvane-downloader_" TORVANE_VERSION_TEXT "_")));

        const Run listing = run(u"dpkg-deb"_s, {u"-c"_s, deb});
        QCOMPARE(listing.exitCode, 0);
        // A listing line starts with the file mode, so a leading "d" marks a folder. The last
        // field is the path: "./usr/bin/torvane-downloader" loses its first 6 characters and
        // becomes "bin/torvane-downloader". This relies on installed names having no spaces.
        QStringList files;
        for (const QString &line : listing.standardOutput.split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(u'd'))
                files << line.section(u' ', -1).mid(u"./usr/"_s.size());
        files.sort();
        QCOMPARE(files, installedFiles());

        // Reads one control field; the trimming removes the line break that ends the output.
        const auto field = [&deb](const char *name) {
            return run(u"dpkg-deb"_s, {u"-f"_s, deb, QString::fromLatin1(name)}).standardOutput.trimmed();
        };
        QCOMPARE(field("Package"), u"torvane-downloader"_s);
        QCOMPARE(field("Version"), QStringLiteral(TORVANE_VERSION_TEXT));
        QCOMPARE(field("Maintainer"), QStringLiteral(TORVANE_PACKAGE_MAINTAINER));
        // Searched by parts, because the tool that adds the linked libraries may attach version
        // limits to them. The recommendations are fixed text and are compared whole.
        const QString depends = field("Depends");
        for (const char *need :
             {"libqt6svg6", "fonts-noto-cjk | fonts-nanum", "libqt6webenginecore6-bin", "qt6-qpa-plugins",
              "libqt6widgets6", "libcurl4"}) // the last two from the linked libraries
            QVERIFY2(depends.contains(QString::fromLatin1(need)), qPrintable(depends));
        QCOMPARE(field("Recommends"), u"gnome-keyring | kwalletmanager, xdg-utils, qt6-translations-l10n"_s);

        // No maintainer scripts: removing the package touches nothing but its own files.
        const Run control = run(u"dpkg-deb"_s, {u"-I"_s, deb});
        for (const char *maintainerScript : {"preinst", "postinst", "prerm", "postrm"})
            QVERIFY2(!control.standardOutput.contains(QString::fromLatin1(maintainerScript)),
                     qPrintable(control.standardOutput));

        // Unpacking needs no root and leaves the system's package database alone, so the contents
        // can be checked on any machine.
        const QString unpacked = out.filePath(u"root"_s);
        QCOMPARE(run(u"dpkg-deb"_s, {u"-x"_s, deb, unpacked}).exitCode, 0);
        checkDesktopEntry(unpacked + u"/usr/"_s + desktopEntry, "/usr/bin/torvane-downloader");
        checkMetainfo(unpacked + u"/usr/"_s + metainfo);
        for (const char *program :
             {"/usr/bin/torvane-downloader", "/usr/libexec/torvane-downloader/torvane-downloader-app"}) {
            const Run kind = run(u"file"_s, {unpacked + QString::fromLatin1(program)});
            // Both tests are needed, as "not stripped" contains "stripped" too.
            QVERIFY2(kind.standardOutput.contains(u"ELF"_s) && kind.standardOutput.contains(u"stripped"_s)
                         && !kind.standardOutput.contains(u"not stripped"_s),
                     qPrintable(kind.standardOutput));
        }

        // A native package's papers: the machine-readable copyright with the licence's text and
        // the parts of others, the changelog from the version, the manual page.
        const QByteArray copyright = contents(unpacked + u"/usr/share/doc/torvane-downloader/copyright"_s);
        QVERIFY(copyright.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        // The line break and space at the end require an indented line after the heading, so a
        // bare licence name without its text fails.
        QVERIFY2(copyright.contains("\nLicense: " TORVANE_PROJECT_LICENSE "\n "), copyright.constData());
        QVERIFY(copyright.contains("\nLicense: Expat\n Permission is hereby granted"));
        QVERIFY(copyright.contains("RapidJSON"));
        const Run changelog = run(u"gzip"_s,
                                  {u"-dc"_s, unpacked + u"/usr/share/doc/torvane-downloader/changelog.gz"_s});
        // The newest entry stands first in a Debian changelog, so this fails when the version is
        // raised without an entry for it.
        QVERIFY2(changelog.standardOutput.startsWith(u"torvane-downloader (" TORVANE_VERSION_TEXT ") "_s),
                 qPrintable(changelog.standardOutput));
        const Run manual = run(u"gzip"_s, {u"-dc"_s, unpacked + u"/usr/share/man/man1/torvane-downloader.1.gz"_s});
        for (const char *section : {".SH OPTIONS", ".SH ENVIRONMENT", ".SH FILES", ".SH URL SCHEME"})
            QVERIFY2(manual.standardOutput.contains(QString::fromLatin1(section)), section);

        // Kept for last, so that a machine without lintian still runs all the checks above before
        // the test is reported as skipped.
        if (!have("lintian"))
            QSKIP("lintian is not installed");
        const QStringList complaints = lintianComplaints(deb);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(u'\n')));
    }

    // The README's order on a throw-away machine: `cmake --install` (to the build's prefix), the
    // package built and installed beside it, then the uninstall target. The package stays whole
    // and nothing of the install is left. Changes the system: run alone, as root, and only by
    // the tst_packaging_system entry.
    void uninstallBesideThePackage()
    {
        // Three gates come before any change: the variable that asks for this test, root rights,
        // and a machine with neither the package nor an install of its own.
        if (qEnvironmentVariable("TORVANE_SYSTEM_TEST") != u"1"_s)
            QSKIP("changes the system; run by the tst_packaging_system test");
        if (::geteuid() != 0)
            QSKIP("installs a package: needs root on a throw-away machine, as CI runs; skipped");
        for (const char *tool : {"cpack", "dpkg", "dpkg-query", "dpkg-deb", "dpkg-shlibdeps", "file"})
            if (!have(tool))
                QSKIP(qPrintable(u"%1 is not installed (dpkg-dev, file)"_s.arg(QString::fromLatin1(tool))));
        // The prefix the build was configured with. The install below is given no other, so the
        // checks have to look there.
        const QString prefix = QStringLiteral(TORVANE_INSTALL_PREFIX);
        const QString package = u"torvane-downloader"_s;
        // Only this exact state counts. A package that was removed but kept its configuration
        // files has another status and is treated as not installed.
        const auto packageInstalled = [&package] {
            return run(u"dpkg-query"_s, {u"-W"_s, u"-f=${Status}"_s, package})
                .standardOutput.contains(u"install ok installed"_s);
        };
        // A machine that already has either is somebody's: left alone.
        if (packageInstalled())
            QSKIP("the package is installed on this machine; left alone");
        // This check also protects existing files from the clean-up further down, which deletes
        // these same paths without asking.
        for (const QString &file : installedFiles())
            if (QFile::exists(prefix + u'/' + file))
                QSKIP(qPrintable(u"%1 exists: an install of ours is here; left alone"_s.arg(prefix + u'/' + file)));

        const ManifestKeeper keeper;
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const Run install = run(u"cmake"_s, {u"--install"_s, buildDir});
        QVERIFY2(install.exitCode == 0, qPrintable(install.standardError));
        const Run pack = run(
            u"cpack"_s, {u"-G"_s, u"DEB"_s, u"--config"_s, buildDir + u"/CPackConfig.cmake"_s, u"-B"_s, out.path()});
        QVERIFY2(pack.exitCode == 0, qPrintable(pack.standardOutput + pack.standardError));
        const QStringList debs = QDir(out.path()).entryList({u"*.deb"_s}, QDir::Files);
        QCOMPARE(debs.size(), 1);

        // Whatever happens below, the package goes again, with the files of the install.
        struct Purge
        {
            QString package;
            QString prefix;
            // Runs on an early return from a failed check as well. The results are ignored,
            // because after a complete run the package and the files have already gone.
            ~Purge()
            {
                run(u"dpkg"_s, {u"--purge"_s, package});
                for (const QString &file : installedFiles())
                    QFile::remove(prefix + u'/' + file);
            }
        } purge{package, prefix};
        // The clean-up object exists before this step, so a half-finished package installation is
        // purged too.
        const Run dpkg = run(u"dpkg"_s, {u"-i"_s, out.filePath(debs.first())});
        QVERIFY2(dpkg.exitCode == 0, qPrintable(dpkg.standardOutput + dpkg.standardError));

        const Run uninstall = run(u"cmake"_s, {u"-P"_s, buildDir + u"/packaging/Uninstall.cmake"_s});
        QVERIFY2(uninstall.exitCode == 0, qPrintable(uninstall.standardOutput + uninstall.standardError));
        // dpkg -V compares the installed files with the package's checksums and prints a line for
        // each difference, so no output means that the uninstall touched none of them.
        const Run verify = run(u"dpkg"_s, {u"-V"_s, package});
        QVERIFY2(verify.exitCode == 0 && verify.standardOutput.isEmpty(), qPrintable(verify.standardOutput));
        // The package keeps its files under /usr, so this can hold only when the build's prefix is
        // a different one.
        for (const QString &file : installedFiles())
            QVERIFY2(!QFile::exists(prefix + u'/' + file), qPrintable(prefix + u'/' + file));
        // These folders belong to the program alone and must not stay behind empty.
        for (const char *folder : {"/libexec/torvane-downloader", "/share/doc/torvane-downloader"})
            QVERIFY2(!QFileInfo::exists(prefix + QString::fromLatin1(folder)), folder);

        // A listed path that the package owns is never removed: one line says so.
        const QString owned = u"/usr/share/doc/torvane-downloader/copyright"_s;
        // The record is overwritten by hand to list a path of the package, as if an install had
        // put it there. The keeper restores the real record at the end.
        QFile record(buildDir + u"/torvane_install_record.txt"_s);
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(owned.toUtf8() + '\n');
        record.close();
        const Run keep = run(u"cmake"_s, {u"-P"_s, buildDir + u"/packaging/Uninstall.cmake"_s});
        QCOMPARE(keep.exitCode, 0);
        const QString kept = keep.standardOutput + keep.standardError;
        // The uninstall still succeeds; the refusal is seen only in this message, which may come
        // on either stream.
        QVERIFY2(kept.contains(u"Kept, owned by the package torvane-downloader: "_s + owned), qPrintable(kept));
        QVERIFY(QFile::exists(owned));
        QCOMPARE(run(u"dpkg"_s, {u"-V"_s, package}).standardOutput, QString());

        // Purged here as well as in the clean-up, because only here is a failed removal reported.
        const Run removal = run(u"dpkg"_s, {u"--purge"_s, package});
        QVERIFY2(removal.exitCode == 0, qPrintable(removal.standardOutput + removal.standardError));
        QVERIFY(!packageInstalled());
        QVERIFY(!QFile::exists(owned));
    }
};

// Uses an application object without a GUI, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
