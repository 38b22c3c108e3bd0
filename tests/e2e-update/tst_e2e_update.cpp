// The update accepted while a transfer runs, with the real program against the simulated
// service: the transfer is paused with its resume data stored, the address goes to the
// desktop's browser, the program ends about two seconds later, and the same purchase handed
// over after a restart resumes where it stopped.
//
// The program runs on a private X server (Xvfb), since the offscreen platform cannot open
// addresses; BROWSER names a script that records what the desktop was asked to open.
#include "DevService.h"
#include "download/ResumeStore.h"

#include "download/ZubDownloader.h"
#include "platform/SearchPaths.h"
#include "platform/UserDefaults.h"
#include "shell/AppShell.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

constexpr auto catalogue = R"JSON({
  "purchases": [
    {"vm_idx": "1001", "vv_idx": "9001", "vv_title": "업데이트 자료",
     "files": [
       {"vf_idx": "9101", "name": "long.bin", "vf_title": "긴 파일.bin", "size": 12582912, "seed": 91,
        "faults": ["throttle 1048576"]}
     ]}
  ],
  "appver": {"macdownload_ver": "105", "macdownload_url": "{base}/clients/update.html"}
})JSON";

const QString purchaseUrl = u"torvanedwformac://data?vm_idx=1001&vv_idx=9001"_s;

// A program whose output lines are collected as they come.
class Program
{
public:
    ~Program() { stop(); }

    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }

    // Stops it by its process id, if it still runs.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QStringList lines()
    {
        pump(0);
        return m_lines;
    }

    // The output lines that match, waiting until there are at least `count` of them.
    QStringList waitForLines(const QRegularExpression &pattern, qsizetype count, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            pump(0);
            const QStringList matching = m_lines.filter(pattern);
            if (matching.size() >= count || timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return matching;
            pump(100);
        }
    }
    // The first output line that matches, waiting for it; empty when none came.
    QString waitForLine(const QRegularExpression &pattern, int timeoutMs)
    {
        const QStringList matching = waitForLines(pattern, 1, timeoutMs);
        return matching.isEmpty() ? QString() : matching.first();
    }
    // Everything it wrote, for a failure message.
    QString transcript() { return lines().join(u'\n') + u'\n' + QString::fromUtf8(m_process.readAllStandardError()); }

    void write(const QByteArray &bytes)
    {
        m_process.write(bytes);
        m_process.waitForBytesWritten(2000);
    }

    bool waitForFinished(int timeoutMs) { return m_process.waitForFinished(timeoutMs); }
    QProcess &process() { return m_process; }
    QByteArray standardError() { return m_process.readAllStandardError(); }

private:
    void pump(int timeoutMs)
    {
        if (timeoutMs > 0 && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(timeoutMs);
        m_pending += m_process.readAllStandardOutput();
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            m_lines.append(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class tst_E2eUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acceptedUpdatePausesAndResumesAfterRestart();

private:
    QProcessEnvironment clientEnvironment() const;

    QTemporaryDir m_dir;
    DevService m_service;
    Program m_display;
    QString m_displayName;
    QString m_openedFile;
};

void tst_E2eUpdate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_service.startWithCatalog(catalogue));
    m_service.applyToEnvironment();

    // The browser: records the address it was given.
    m_openedFile = m_dir.filePath(u"opened.txt"_s);
    const QString browser = m_dir.filePath(u"browser.sh"_s);
    QFile script(browser);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_openedFile.toUtf8() + "'\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("BROWSER", browser.toUtf8());

    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed (scripts/install-deps.sh installs it)");
    // Xvfb writes its display number to the given descriptor once it accepts clients.
    QVERIFY(m_display.start(xvfb,
                            {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, u"1280x900x24"_s},
                            QProcessEnvironment::systemEnvironment()));
    const QString number = m_display.waitForLine(QRegularExpression(u"^\\d+$"_s), 15000);
    QVERIFY2(!number.isEmpty(), m_display.standardError().constData());
    m_displayName = u":"_s + number;
}

QProcessEnvironment tst_E2eUpdate::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"DISPLAY"_s, m_displayName);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.insert(u"TORVANE_ALERTS_TO_STDOUT"_s, u"1"_s);
    environment.insert(u"TORVANE_SHEET_STDIN"_s, u"1"_s);
    return environment;
}

void tst_E2eUpdate::acceptedUpdatePausesAndResumesAfterRestart()
{
    const QString updateAddress = m_service.baseUrl() + u"/clients/update.html"_s;
    QVERIFY(m_service.command(u"appver 999 "_s + updateAddress));

    // First run: the purchase is handed over at launch and starts at once; the update sheet
    // stands open meanwhile.
    Program first;
    QVERIFY(first.start(QStringLiteral(TORVANE_CLIENT_PATH), {purchaseUrl}, clientEnvironment()));
    QVERIFY2(!first.waitForLine(QRegularExpression(u"^Download started for: "_s), 30000).isEmpty(),
             qPrintable(first.transcript()));
    // Two progress lines (bytes written, baseline, seconds, rate): bytes are on disk.
    const QRegularExpression progressLine(u"^[1-9]\\d*, \\d+, "_s);
    QVERIFY2(first.waitForLines(progressLine, 2, 20000).size() >= 2, qPrintable(first.transcript()));

    QElapsedTimer sinceAccepted;
    sinceAccepted.start();
    first.write(u"확인\n"_s.toUtf8());
    const bool ended = first.waitForFinished(30000);
    if (!ended)
        qInfo().noquote() << first.transcript();
    QVERIFY2(ended, "the client did not end after the update was accepted");
    const qint64 tookMs = sinceAccepted.elapsed();
    QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process().exitCode(), 0);
    // About two seconds: the pause's wait before the end, not an immediate exit.
    QVERIFY2(tookMs >= 1900 && tookMs < 20000, qPrintable(QString::number(tookMs)));
    QVERIFY2(!first.waitForLine(QRegularExpression(u"^paused : long\\.bin$"_s), 0).isEmpty(),
             qPrintable(first.transcript()));

    // The address went to the browser.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_openedFile), 5000);
    QFile opened(m_openedFile);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(opened.readAll()).trimmed(), updateAddress);

    // The resume data and the size entry are stored.
    QVERIFY(QFile::exists(ResumeStore::filePath(u"long.bin"_s)));
    UserDefaults::resetForTesting();
    const std::optional<QString> saved = ResumeStore::savedSize(u"long.bin"_s);
    QVERIFY(saved);
    QVERIFY2(saved->toLongLong() > 0, qPrintable(*saved));

    // Second run: the same purchase again. The entry is queued as partly downloaded and the
    // transfer continues from its resume data, asking only for the missing bytes.
    QVERIFY(m_service.command(u"appver 105 "_s + updateAddress));
    QVERIFY(m_service.command(u"fault long.bin clear"_s));
    m_service.clearRequests();
    Program second;
    QVERIFY(second.start(QStringLiteral(TORVANE_CLIENT_PATH), {purchaseUrl}, clientEnvironment()));
    const QString resumed = second.waitForLine(QRegularExpression(u"^Item resumed download with: \\d+ bytes"_s), 30000);
    QVERIFY2(!resumed.isEmpty(), qPrintable(second.transcript()));
    QVERIFY(second.lines().filter(QRegularExpression(u"^Download started for: "_s)).isEmpty());

    const qint64 size = m_service.fileSize(u"long.bin"_s);
    QVERIFY(m_service.waitForRequest(u"/long.bin "_s, 60000));
    const QStringList fileRequests = m_service.requests().filter(u"/long.bin "_s);
    QCOMPARE(fileRequests.size(), 1);
    const QRegularExpressionMatch ranged =
        QRegularExpression(u"range=bytes=(\\d+)- .* sent=(\\d+) status=206"_s).match(fileRequests.first());
    QVERIFY2(ranged.hasMatch(), qPrintable(fileRequests.first()));
    const qint64 from = ranged.captured(1).toLongLong();
    QVERIFY(from > 0);
    QCOMPARE(ranged.captured(2).toLongLong(), size - from);

    UserDefaults::resetForTesting();
    const QString target = AppShell::downloadFolderPath() + u"업데이트 자료/긴 파일.bin"_s;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() == size, 30000);
    QFile placed(target);
    QVERIFY(placed.open(QIODevice::ReadOnly));
    QCOMPARE(sha256(placed.readAll()), sha256(m_service.expectedBody(u"long.bin"_s)));
    QVERIFY(!QFile::exists(ResumeStore::filePath(u"long.bin"_s)));
    second.stop();
}

QTEST_GUILESS_MAIN(tst_E2eUpdate)
#include "tst_e2e_update.moc"
