#include "platform/SearchPaths.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestSearchPaths : public QObject
{
    Q_OBJECT

    static QString env(const char *name) { return qEnvironmentVariable(name); }
    static QString userDirsFile() { return env("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"); }

private slots:
    void cleanup()
    {
        QFile::remove(userDirsFile());
        qunsetenv("TORVANE_BUNDLE_ID");
    }

    void foldersOfTheTemporaryHome()
    {
        QCOMPARE(SearchPaths::documentsDirectory(), env("XDG_DATA_HOME") + QStringLiteral("/com.torvane.downloader"));
        QCOMPARE(SearchPaths::cachesDirectory(), env("XDG_CACHE_HOME") + QStringLiteral("/com.torvane.downloader"));
        QCOMPARE(SearchPaths::downloadsDirectory(), QDir::homePath() + QStringLiteral("/Downloads"));
        QCOMPARE(SearchPaths::path(SearchPaths::Directory::Downloads), SearchPaths::downloadsDirectory());
    }

    void nothingIsCreated()
    {
        QVERIFY(!QFileInfo::exists(SearchPaths::documentsDirectory()));
        QVERIFY(!QFileInfo::exists(SearchPaths::cachesDirectory()));
    }

    void downloadsFollowTheUsersFolderSetting()
    {
        QFile file(userDirsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("XDG_DOWNLOAD_DIR=\"$HOME/Elsewhere\"\n");
        file.close();
        QCOMPARE(SearchPaths::downloadsDirectory(), QDir::homePath() + QStringLiteral("/Elsewhere"));
    }

    void bundleIdentifierNamesTheFolders()
    {
        qputenv("TORVANE_BUNDLE_ID", "org.example.other");
        QCOMPARE(SearchPaths::documentsDirectory(), env("XDG_DATA_HOME") + QStringLiteral("/org.example.other"));
        QCOMPARE(SearchPaths::cachesDirectory(), env("XDG_CACHE_HOME") + QStringLiteral("/org.example.other"));
    }
};

QTEST_GUILESS_MAIN(TestSearchPaths)
#include "tst_searchpaths.moc"
