// The first run's choice of scheme handler, with the real xdg-mime in the test's own home.
#include "shell/DefaultSchemeHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
using Outcome = DefaultSchemeHandler::Outcome;

// The path is built from the environment on every call, so XDG_CONFIG_HOME has to be set before
// the first test function runs.
QString mimeApps()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + u"/mimeapps.list"_s;
}
// XDG_DATA_HOME must point at a home made for the test, since init() deletes this whole folder
// before every row.
QString userApps()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
}

// A file that is missing or can't be opened reads as empty, so a check that some text is absent
// also passes when the file was never made.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file and counts a short write as a failure. It makes no folders, so callers
// run mkpath first where the folder may be missing. Empty text succeeds as well (0 bytes written,
// 0 expected), which is how the marker is made.
bool write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}
}

class TestDefaultSchemeHandler : public QObject
{
    Q_OBJECT

    QString marker() const { return qEnvironmentVariable("XDG_DATA_HOME") + u"/torvane-test/decided"_s; }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test function of the class, not just this one.
        if (QStandardPaths::findExecutable(u"xdg-mime"_s).isEmpty())
            QSKIP("xdg-mime is not installed (xdg-utils)");
        // A handler installed on this machine would answer for every test home.
        if (!QStandardPaths::locate(QStandardPaths::ApplicationsLocation, DefaultSchemeHandler::desktopFileName())
                 .isEmpty())
            QSKIP("the program is installed on this machine; its handler would answer here");
    }

    // Runs before each test function and again before each data row, so no row sees the choice,
    // marker or desktop entries of the one before. Removing a file that isn't there just returns
    // false, which is ignored.
    void init()
    {
        QFile::remove(mimeApps());
        QFile::remove(marker());
        QDir(userApps()).removeRecursively();
    }

    // The first three columns set the scene and the last three are what must hold after ensure().
    // An empty handlerAfter means that mimeapps.list must not mention the scheme at all.
    void choosesItselfOnlyWhereNothingElseIsSet_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("otherHandler");
        QTest::addColumn<bool>("decidedBefore");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QByteArray>("handlerAfter");
        QTest::addColumn<bool>("decidedAfter");
        QTest::newRow("no handler: chosen") << true << QByteArray() << false << Outcome::Chosen
                                            << DefaultSchemeHandler::desktopFileName().toUtf8() << true;
        // The run counts as decided although it changed nothing: the marker is written here too.
        QTest::newRow("the user's own choice stays")
            << true << QByteArray("other-client.desktop") << false << Outcome::OtherHandler
            << QByteArray("other-client.desktop") << true;
        // No marker may be left in this row. With one, a later run would answer AlreadyTried even
        // after the entry had been installed.
        QTest::newRow("not installed: try again later")
            << false << QByteArray() << false << Outcome::NotInstalled << QByteArray() << false;
        // Everything needed for Chosen is in place except that the marker exists, so the marker
        // alone has to stop the choice.
        QTest::newRow("an earlier run decided")
            << true << QByteArray() << true << Outcome::AlreadyTried << QByteArray() << true;
    }
    void choosesItselfOnlyWhereNothingElseIsSet()
    {
        QFETCH(bool, installed);
        QFETCH(QByteArray, otherHandler);
        QFETCH(bool, decidedBefore);
        QFETCH(Outcome, outcome);
        QFETCH(QByteArray, handlerAfter);
        QFETCH(bool, decidedAfter);

        // Being installed means having a desktop entry in the user's applications folder that
        // names the scheme in MimeType. Exec is /bin/true, so nothing real would start if the
        // entry were launched.
        if (installed) {
            QVERIFY(QDir().mkpath(userApps()));
            QVERIFY(write(userApps() + u'/' + DefaultSchemeHandler::desktopFileName(),
                          "[Desktop Entry]\nType=Application\nName=Torvane Downloader\nExec=/bin/true %u\n"
                          "MimeType=x-scheme-handler/torvanedwformac;\nNoDisplay=true\n"));
        }
        // This relies on the folder made in the block above: a row that names another handler must
        // also set installed, or the write fails.
        if (!otherHandler.isEmpty()) {
            QVERIFY(write(userApps() + u'/' + QString::fromLatin1(otherHandler),
                          "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\nNoDisplay=true\n"));
            QVERIFY(
                write(mimeApps(), "[Default Applications]\nx-scheme-handler/torvanedwformac=" + otherHandler + '\n'));
        }
        // The marker is an empty file, so its existence alone has to be enough for AlreadyTried.
        if (decidedBefore) {
            QVERIFY(QDir().mkpath(QFileInfo(marker()).absolutePath()));
            QVERIFY(write(marker(), {}));
        }

        QCOMPARE(DefaultSchemeHandler::ensure(marker()), outcome);
        // With other-client.desktop, for example, the text looked for is
        // "x-scheme-handler/torvanedwformac=other-client.desktop". It is matched as a substring,
        // so a separator after the name does no harm.
        const QByteArray expected = handlerAfter.isEmpty() ? QByteArray()
                                                           : "x-scheme-handler/torvanedwformac=" + handlerAfter;
        if (expected.isEmpty())
            QVERIFY(!contents(mimeApps()).contains("torvanedwformac"));
        else
            QVERIFY2(contents(mimeApps()).contains(expected), contents(mimeApps()).constData());
        QCOMPARE(QFile::exists(marker()), decidedAfter);
    }

    void asksOnlyOnce()
    {
        QVERIFY(QDir().mkpath(userApps()));
        QVERIFY(write(userApps() + u'/' + DefaultSchemeHandler::desktopFileName(),
                      "[Desktop Entry]\nType=Application\nName=Torvane Downloader\nExec=/bin/true %u\n"
                      "MimeType=x-scheme-handler/torvanedwformac;\nNoDisplay=true\n"));
        // The first call has to end in Chosen, which writes both the marker and mimeapps.list; the
        // steps below depend on both.
        QCOMPARE(DefaultSchemeHandler::ensure(marker()), Outcome::Chosen);
        // The user then removes the choice: a later run does not force it back.
        QVERIFY(QFile::remove(mimeApps()));
        QCOMPARE(DefaultSchemeHandler::ensure(marker()), Outcome::AlreadyTried);
        // The file must not even be made again, so the second call has to stop before it writes a
        // choice.
        QVERIFY(!QFile::exists(mimeApps()));
    }

    // The entry's earlier name, chosen by the user: carried over to its name now, once.
    void carriesTheOldNameOverOnce_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<bool>("carried");
        QTest::addColumn<QByteArray>("handlerAfter");
        QTest::addColumn<bool>("decidedAfter");
        // The name is asked from the class, so these rows follow it if it changes.
        const QByteArray old = DefaultSchemeHandler::oldDesktopFileName().toUtf8();
        QTest::newRow("the old name: carried over")
            << true << old << true << DefaultSchemeHandler::desktopFileName().toUtf8() << true;
        // The value is a list separated by semicolons. The check wants the present name straight
        // after the "=", so it must take the first place; what becomes of the second entry is not
        // checked.
        QTest::newRow("the old name first of two") << true << old + ";other-client.desktop;" << true
                                                   << DefaultSchemeHandler::desktopFileName().toUtf8() << true;
        // Nothing is carried, yet the marker is written: the question is settled for later runs as
        // well.
        QTest::newRow("another handler stays")
            << true << QByteArray("other-client.desktop") << false << QByteArray("other-client.desktop") << true;
        QTest::newRow("nothing chosen") << true << QByteArray() << false << QByteArray() << true;
        // The old name stays chosen and no marker appears, so a run after installation can still
        // carry it over.
        QTest::newRow("not installed: next run") << false << old << false << old << false;
    }
    void carriesTheOldNameOverOnce()
    {
        QFETCH(bool, installed);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, carried);
        QFETCH(QByteArray, handlerAfter);
        QFETCH(bool, decidedAfter);
        if (installed) {
            QVERIFY(QDir().mkpath(userApps()));
            QVERIFY(write(userApps() + u'/' + DefaultSchemeHandler::desktopFileName(),
                          "[Desktop Entry]\nType=Application\nName=Torvane Downloader\nExec=/bin/true %u\n"
                          "MimeType=x-scheme-handler/torvanedwformac;\nNoDisplay=true\n"));
        }
        // The chosen handlers get no desktop entry here: the value in mimeapps.list is all this
        // test sets up.
        if (!chosen.isEmpty())
            QVERIFY(write(mimeApps(), "[Default Applications]\nx-scheme-handler/torvanedwformac=" + chosen + '\n'));

        // The return value tells whether the name was carried over, not whether the matter was
        // decided; the marker shows that, and is checked separately below.
        QCOMPARE(DefaultSchemeHandler::carryOverOldName(marker()), carried);
        const QByteArray list = contents(mimeApps());
        if (handlerAfter.isEmpty())
            QVERIFY(!list.contains("torvanedwformac"));
        else
            QVERIFY2(list.contains(QByteArray("x-scheme-handler/torvanedwformac=" + handlerAfter)), list.constData());
        QCOMPARE(QFile::exists(marker()), decidedAfter);

        // The user chooses the old name again: a later run leaves that alone.
        if (decidedAfter) {
            // Writes the row's starting value back over the result. In the first row that is the
            // old name again, the same state that made the first call return true, so only the
            // marker can make the second return false.
            QVERIFY(write(mimeApps(), "[Default Applications]\nx-scheme-handler/torvanedwformac=" + chosen + '\n'));
            QVERIFY(!DefaultSchemeHandler::carryOverOldName(marker()));
        }
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDefaultSchemeHandler)
#include "tst_defaultschemehandler.moc"
