// The desktop entry, the icon and the scheme registration that `cmake --install` runs.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {
const QString packaging = QStringLiteral(TORVANE_SOURCE_DIR "/packaging");
const QString script = packaging + QStringLiteral("/register-scheme.sh");

struct Run
{
    int exitCode = -1;
    QString standardError;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString mimeApps() { return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"); }

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

class TestPackaging : public QObject
{
    Q_OBJECT

    QTemporaryDir apps;

private slots:
    void init()
    {
        QFile::remove(mimeApps());
        QDir(apps.path()).removeRecursively();
        QVERIFY(QDir().mkpath(apps.path()));
        QVERIFY(QFile::copy(packaging + QStringLiteral("/torvane-downloader.desktop"),
                            apps.filePath(QStringLiteral("torvane-downloader.desktop"))));
    }

    void desktopEntry()
    {
        const QByteArray entry = contents(packaging + QStringLiteral("/torvane-downloader.desktop"));
        QVERIFY(entry.contains("\nExec=torvane-downloader %u\n"));
        QVERIFY(entry.contains("\nMimeType=x-scheme-handler/torvanedwformac;\n"));
        QVERIFY(entry.contains("\nIcon=torvane-downloader\n"));
        const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validate.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        const Run check = run(validate, {packaging + QStringLiteral("/torvane-downloader.desktop")},
                              QProcessEnvironment::systemEnvironment());
        QCOMPARE(check.exitCode, 0);
    }

    void iconIsAnSvgDrawing()
    {
        QXmlStreamReader xml(contents(packaging + QStringLiteral("/torvane-downloader.svg")));
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), QStringLiteral("svg"));
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }

    void registersTheSchemeHandler()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
            QSKIP("xdg-mime is not installed");
        const Run registration = run(script, {apps.path()}, QProcessEnvironment::systemEnvironment());
        QCOMPARE(registration.exitCode, 0);
        QVERIFY(contents(mimeApps()).contains("x-scheme-handler/torvanedwformac=torvane-downloader.desktop"));
        if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty())
            QVERIFY(contents(apps.filePath(QStringLiteral("mimeinfo.cache")))
                        .contains("x-scheme-handler/torvanedwformac=torvane-downloader.desktop"));
    }

    void stagedInstallChoosesNoHandler()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), apps.path());
        const Run registration = run(script, {apps.path()}, environment);
        QCOMPARE(registration.exitCode, 0);
        QVERIFY(!QFile::exists(mimeApps()));
    }

    void missingToolsNeverFailTheInstall_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("with a folder") << apps.path();
        QTest::newRow("no such folder") << QStringLiteral("/nonexistent/applications");
        QTest::newRow("no folder") << QString();
    }
    void missingToolsNeverFailTheInstall()
    {
        QFETCH(QString, folder);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
        environment.remove(QStringLiteral("DISPLAY"));
        const QStringList arguments = folder.isEmpty() ? QStringList{script} : QStringList{script, folder};
        const Run registration = run(QStringLiteral("/bin/sh"), arguments, environment);
        QCOMPARE(registration.exitCode, 0);
        QVERIFY(registration.standardError.contains(QStringLiteral("register-scheme:")));
        QVERIFY(!QFile::exists(mimeApps()));
    }

    // The real install rules, into a staging folder.
    void cmakeInstallPutsEverythingInPlace()
    {
        QTemporaryDir stage;
        QVERIFY(stage.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), stage.path());
        const Run install = run(QStringLiteral("cmake"),
                                {QStringLiteral("--install"), QStringLiteral(TORVANE_BUILD_DIR),
                                 QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                environment);
        QVERIFY2(install.exitCode == 0, qPrintable(install.standardError));
        for (const char *file : {"/usr/bin/torvane-downloader", "/usr/share/applications/torvane-downloader.desktop",
                                 "/usr/share/icons/hicolor/scalable/apps/torvane-downloader.svg"})
            QVERIFY2(QFile::exists(stage.path() + QString::fromLatin1(file)), file);
        QVERIFY(!QFile::exists(mimeApps()));  // a staged install chooses no handler
    }
};

QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
