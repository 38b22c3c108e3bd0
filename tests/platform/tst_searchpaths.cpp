/*
 * Checks which folders are chosen for documents, caches and downloads from the XDG variables, the
 * user's folder file and the bundle identifier. The expected paths come from the same environment,
 * which has to point to a throwaway home: the tests write and delete user-dirs.dirs in
 * XDG_CONFIG_HOME.
 */
#include "platform/SearchPaths.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSearchPaths : public QObject
{
    Q_OBJECT

    static QString env(const char *name) { return qEnvironmentVariable(name); }
    static QString userDirsFile() { return env("XDG_CONFIG_HOME") + u"/user-dirs.dirs"_s; }

private slots:
    void cleanup()
    {
        // Runs after each test, also a failed one, so neither the folder setting nor the
        // identifier reaches the next test.
        QFile::remove(userDirsFile());
        qunsetenv("TORVANE_BUNDLE_ID");
    }

    void foldersOfTheTemporaryHome()
    {
        QCOMPARE(SearchPaths::documentsDirectory(), env("XDG_DATA_HOME") + u"/com.torvane.downloader"_s);
        QCOMPARE(SearchPaths::cachesDirectory(), env("XDG_CACHE_HOME") + u"/com.torvane.downloader"_s);
        QCOMPARE(SearchPaths::downloadsDirectory(), QDir::homePath() + u"/Downloads"_s);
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
        // Closing flushes the text; before that the lookup might read an empty file.
        file.close();
        QCOMPARE(SearchPaths::downloadsDirectory(), QDir::homePath() + u"/Elsewhere"_s);
    }

    void bundleIdentifierNamesTheFolders()
    {
        qputenv("TORVANE_BUNDLE_ID", "org.example.other");
        QCOMPARE(SearchPaths::documentsDirectory(), env("XDG_DATA_HOME") + u"/org.example.other"_s);
        QCOMPARE(SearchPaths::cachesDirectory(), env("XDG_CACHE_HOME") + u"/org.example.other"_s);
    }
};

QTEST_GUILESS_MAIN(TestSearchPaths)
#include "tst_searchpaths.moc"
