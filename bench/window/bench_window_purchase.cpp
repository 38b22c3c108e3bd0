// A purchase of 200 files of 1 MiB through the whole client (the real program, headless: the
// hand-off through a second launch, the file list, one address request per file, the transfer,
// the staging and the placing) against curl fetching the same 200 files in one process over
// one connection. Alternating runs; the figure is files per second, client / curl.
// Goal: at least 0.5. The client also waits for an address answer per file, which curl does not
// ask for: the ratio rests on how fast the simulated service answers, printed with it.
#include "BenchServiceKit.h"
#include "DevService.h"

#include "shell/AppShell.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int fileCount = 200;
constexpr qint64 fileSize = 1 << 20;

QString fileName(int i)
{
    return u"bench-%1.bin"_s.arg(i, 3, 10, QLatin1Char('0'));
}

QJsonArray purchases()
{
    QJsonArray files;
    for (int i = 0; i < fileCount; ++i)
        files.append(QJsonObject{{u"vf_idx"_s, QString::number(5000 + i)},
                                 {u"name"_s, fileName(i)},
                                 {u"size"_s, fileSize},
                                 {u"seed"_s, 7000 + i}});
    return {BenchServiceKit::purchase(u"2002"_s, u"bench"_s, files)};
}

int countComplete(const QString &folder)
{
    int n = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo &info : entries)
        n += info.size() == fileSize ? 1 : 0;
    return n;
}

QProcessEnvironment clientEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"TORVANE_ALERTS_TO_STDOUT"_s, u"1"_s);
    return env;
}

// Seconds from the hand-off until every file is in place; negative on failure.
double runClient(DevService &service)
{
    const QString folder = AppShell::defaultDownloadFolderPath() + u"bench/"_s;
    QDir(folder).removeRecursively();
    QProcess client;
    client.setProcessEnvironment(clientEnvironment());
    client.setStandardOutputFile(QDir::temp().filePath(u"bench-client.log"_s));
    client.start(QStringLiteral(TORVANE_CLIENT_PATH), {});
    if (!client.waitForStarted(10000))
        return -1;
    QThread::msleep(1500); // the window loads; a hand-off before it is held and delivered anyway

    QElapsedTimer timer;
    timer.start();
    QProcess second;
    second.setProcessEnvironment(clientEnvironment());
    second.start(QStringLiteral(TORVANE_CLIENT_PATH), {u"torvanedwformac://data?vm_idx=1001&vv_idx=2002"_s});
    second.waitForFinished(20000);
    QDeadlineTimer deadline(300000);
    while (countComplete(folder) < fileCount) {
        // Read the service's request lines as they come: a full pipe would stall the service.
        service.clearRequests();
        if (deadline.hasExpired() || client.state() == QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
            return -1;
        }
        QThread::msleep(5);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    client.kill();
    client.waitForFinished(10000);
    return seconds;
}

double runCurl(const DevService &service, const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QString config;
    for (int i = 0; i < fileCount; ++i) {
        config += u"url = \"%1\"\noutput = \"%2\"\n"_s.arg(QString::fromUtf8(service.fileUrl(fileName(i)).toEncoded()),
                                                           folder + fileName(i));
    }
    const double seconds = BenchServiceKit::runCurl(service, {}, config, folder + u"../curl.cfg"_s).seconds;
    return seconds >= 0 && countComplete(folder) == fileCount ? seconds : -1;
}

// The service's own answer time for an address request: curl's request sent to first byte, over
// one connection, median of 20; negative on failure.
double addressAnswerMs(const DevService &service)
{
    const QUrl address = service.apiUrl(
        u"buy_action_mac.php"_s,
        {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}, {u"vf_idx"_s, u"5000"_s}, {u"play_gubun"_s, u"1"_s}});
    QStringList args{u"-w"_s, u"%{time_pretransfer} %{time_starttransfer}\\n"_s};
    for (int i = 0; i < 20; ++i)
        args << QString::fromUtf8(address.toEncoded()) << u"-o"_s << u"/dev/null"_s;
    const BenchServiceKit::CurlRun curl = BenchServiceKit::runCurl(service, args);
    if (curl.seconds < 0)
        return -1;
    std::vector<double> ms;
    const QList<QByteArray> lines = curl.output.trimmed().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        ms.push_back((f.value(1).toDouble() - f.value(0).toDouble()) * 1000);
    }
    return BenchServiceKit::median(ms);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 3;
    QTemporaryDir dir;
    DevService service;
    if (!BenchServiceKit::start(service, purchases()))
        return 1;

    std::vector<double> client;
    std::vector<double> curl;
    for (int run = 0; run < runs; ++run) {
        const double c = runClient(service);
        const double k = runCurl(service, dir.filePath(u"curl/"_s));
        service.clearRequests();
        if (c < 0 || k < 0) {
            std::fprintf(stderr, "run %d failed (client %.2f s, curl %.2f s)\n", run + 1, c, k);
            return 1;
        }
        std::printf("run %d: client %.2f s (%.1f files/s), curl %.2f s (%.1f files/s)\n", run + 1, c, fileCount / c, k,
                    fileCount / k);
        client.push_back(c);
        curl.push_back(k);
    }
    const double c = BenchServiceKit::median(client);
    const double k = BenchServiceKit::median(curl);
    std::printf("purchase of %d x 1 MiB, median of %d runs: client %.1f files/s, curl %.1f files/s\n", fileCount, runs,
                fileCount / c, fileCount / k);
    std::printf("  ratio client / curl: %.2f (goal at least 0.5)\n", k / c);
    const double answer = addressAnswerMs(service);
    std::printf("  the simulated service answers an address request in %.2f ms (curl, request to first byte); the\n"
                "  client waits for one per file and curl for none, so a slower real service lowers the ratio\n",
                answer);
    return 0;
}
