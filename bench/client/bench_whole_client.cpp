// Hand-over to placed file through the whole client (the real program, headless: the second
// launch that hands the address over, the file list, the address request, the transfer, the
// staging and the placing) against one curl process fetching the same three addresses (file
// list, address, body) over one connection. One small and one large file, alternating runs, each
// client run in a new home as a new user's, the hand-over a while after the start. Goals: the small file in at most 1.25x curl's time;
// the large one at no less than 0.97x curl's throughput.
//
//   bench_whole_client [RUNS] [LARGE_MIB] [CLIENT_PATH]
#include "BenchServiceKit.h"
#include "DevService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

struct Case
{
    QString vvIdx;
    QString vfIdx;
    QString title; // the purchase's folder
    QString name;
    qint64 size = 0;
};

QJsonArray purchases(const std::vector<Case> &cases)
{
    QJsonArray purchases;
    for (const Case &c : cases) {
        const QJsonObject file{{u"vf_idx"_s, c.vfIdx}, {u"name"_s, c.name}, {u"size"_s, c.size}, {u"seed"_s, 77}};
        purchases.append(BenchServiceKit::purchase(c.vvIdx, c.title, QJsonArray{file}));
    }
    return purchases;
}

// A new user's home: every folder the client reads or writes lies in it.
QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList dirs{u".config"_s, u".local/share"_s, u".cache"_s, u".local/state"_s, u"Downloads"_s, u"tmp"_s};
    for (const QString &d : dirs)
        QDir().mkpath(home + u'/' + d);
    QDir().mkpath(home + u"/run"_s);
    QFile::setPermissions(home + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    env.insert(u"XDG_STATE_HOME"_s, home + u"/.local/state"_s);
    env.insert(u"XDG_DOWNLOAD_DIR"_s, home + u"/Downloads"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, home + u"/run"_s);
    env.insert(u"TMPDIR"_s, home + u"/tmp"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"TORVANE_ALERTS_TO_STDOUT"_s, u"1"_s);
    env.insert(u"TORVANE_NO_DEFAULT_HANDLER"_s, u"1"_s);
    return env;
}

bool placed(const QString &path, qint64 size)
{
    const QFileInfo info(path);
    return info.exists() && info.size() == size;
}

struct ClientRun
{
    double seconds = -1; // hand-over launch to placed file
    double launch = 0;   // the second launch's own run (it ends once the address is handed over)
    // When the service had answered the file list, the address and the body (-1: not seen).
    double listDone = -1, addressDone = -1, bodyDone = -1;
};

ClientRun runClient(DevService &service, const QString &client, const QString &home, const Case &c)
{
    ClientRun run;
    const QProcessEnvironment env = homeEnvironment(home);
    const QString target = home + u"/Downloads/torvanedownload/"_s + c.title + u'/' + c.name;
    QProcess first;
    first.setProcessEnvironment(env);
    first.setStandardOutputFile(home + u"/client.log"_s);
    first.setStandardErrorFile(home + u"/client.err"_s);
    service.clearRequests();
    first.start(client, {});
    if (!first.waitForStarted(10000))
        return run;
    // Up once its update check went out. The hand-over comes later than the service keeps an idle
    // connection (10 s), as a purchase made minutes after the start does: it opens a new one.
    if (!service.waitForRequest(u"appver.php"_s, 20000))
        return run;
    QThread::msleep(11000);

    QElapsedTimer timer;
    timer.start();
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(client, {u"torvanedwformac://data?vm_idx=1001&vv_idx=%1"_s.arg(c.vvIdx)});
    bool secondDone = false;
    QDeadlineTimer deadline(600000);
    while (!placed(target, c.size)) {
        if (!secondDone && second.state() == QProcess::NotRunning) {
            secondDone = true;
            run.launch = double(timer.nsecsElapsed()) / 1e9;
        }
        if (!secondDone)
            second.waitForFinished(0);
        // Read the service's request lines as they come: a full pipe would stall the service.
        const double now = double(timer.nsecsElapsed()) / 1e9;
        for (const QString &line : service.requests()) {
            if (run.listDone < 0 && line.contains(u"buy_filelist_mac.php"_s))
                run.listDone = now;
            if (run.addressDone < 0 && line.contains(u"buy_action_mac.php"_s))
                run.addressDone = now;
            if (run.bodyDone < 0 && line.contains(u"/files/"_s))
                run.bodyDone = now;
        }
        service.clearRequests();
        if (deadline.hasExpired() || first.state() == QProcess::NotRunning)
            break;
        QThread::usleep(500);
    }
    if (placed(target, c.size))
        run.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!secondDone) {
        second.waitForFinished(10000);
        run.launch = double(timer.nsecsElapsed()) / 1e9; // ended after the file was placed
    }
    first.kill();
    first.waitForFinished(10000);
    QDir(home).removeRecursively();
    return run;
}

struct CurlRun
{
    double seconds = -1;
    double serviceAnswer = 0; // the two API requests: request sent to first answer byte, mean
};

CurlRun runCurl(const DevService &service, const QString &folder, const Case &c)
{
    CurlRun run;
    QDir().mkpath(folder);
    const QUrl list = service.apiUrl(
        u"buy_filelist_mac.php"_s,
        {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, c.vvIdx}, {u"limit"_s, u"10000"_s}, {u"offset"_s, u"0"_s}});
    const QUrl address = service.apiUrl(
        u"buy_action_mac.php"_s,
        {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, c.vvIdx}, {u"vf_idx"_s, c.vfIdx}, {u"play_gubun"_s, u"1"_s}});
    const QString body = folder + u'/' + c.name;
    const QString config = u"url = \"%1\"\noutput = \"/dev/null\"\nurl = \"%2\"\noutput = \"/dev/null\"\n"
                           "url = \"%3\"\noutput = \"%4\"\n"_s.arg(
                               QString::fromUtf8(list.toEncoded()), QString::fromUtf8(address.toEncoded()),
                               QString::fromUtf8(service.fileUrl(c.name).toEncoded()), body);
    const BenchServiceKit::CurlRun curl = BenchServiceKit::runCurl(
        service, {u"-w"_s, u"%{time_pretransfer} %{time_starttransfer} %{num_connects}\\n"_s}, config,
        folder + u"/curl.cfg"_s);
    const QList<QByteArray> lines = curl.output.trimmed().split('\n');
    if (curl.seconds < 0 || !placed(body, c.size) || lines.size() != 3)
        return run;
    int connects = 0;
    for (int i = 0; i < 3; ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        if (i < 2)
            run.serviceAnswer += (f.value(1).toDouble() - f.value(0).toDouble()) / 2;
        connects += f.value(2).toInt();
    }
    if (connects != 1) {
        std::fprintf(stderr, "curl opened %d connections, not one\n", connects);
        return run;
    }
    QDir(folder).removeRecursively();
    run.seconds = curl.seconds;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    const qint64 largeMib = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1024;
    const QString client = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(TORVANE_CLIENT_PATH);
    const std::vector<Case> cases{{u"2101"_s, u"6101"_s, u"whole-small"_s, u"small.bin"_s, 1 << 20},
                                  {u"2102"_s, u"6102"_s, u"whole-large"_s, u"large.bin"_s, largeMib << 20}};
    QTemporaryDir dir;
    DevService service;
    if (!BenchServiceKit::start(service, purchases(cases)))
        return 1;
    std::printf("client: %s\n", qPrintable(client));

    int failures = 0;
    for (const Case &c : cases) {
        const int n = c.size > (64 << 20) ? std::max(1, (runs + 1) / 2) : runs;
        std::vector<double> clientTimes, launchTimes, curlTimes, answerTimes;
        for (int run = 0; run < n; ++run) {
            const ClientRun k = runClient(service, client, dir.filePath(u"home-%1"_s.arg(run)), c);
            const CurlRun p = runCurl(service, dir.filePath(u"curl"_s), c);
            if (k.seconds < 0 || p.seconds < 0) {
                std::fprintf(stderr, "%s run %d failed (client %.3f s, curl %.3f s)\n", qPrintable(c.name), run + 1,
                             k.seconds, p.seconds);
                return 1;
            }
            std::printf("%s run %d: client %.3f s (second launch ended %.3f s; service done with file list %.3f, "
                        "address %.3f, body %.3f), curl %.3f s\n",
                        qPrintable(c.name), run + 1, k.seconds, k.launch, k.listDone, k.addressDone, k.bodyDone,
                        p.seconds);
            clientTimes.push_back(k.seconds);
            launchTimes.push_back(k.launch);
            curlTimes.push_back(p.seconds);
            answerTimes.push_back(p.serviceAnswer);
        }
        const double k = BenchServiceKit::median(clientTimes);
        const double p = BenchServiceKit::median(curlTimes);
        const double mib = double(c.size) / double(1 << 20);
        std::printf("%s, %.0f MiB, median of %d runs: client %.3f s (%.0f MiB/s; the second launch ran %.3f s), "
                    "curl %.3f s (%.0f MiB/s)\n",
                    qPrintable(c.name), mib, n, k, mib / k, BenchServiceKit::median(launchTimes), p, mib / p);
        std::printf("  the service answered each API request in %.2f ms (request sent to first byte, curl's "
                    "figure); a real service is slower, and both sides would pay that alike\n",
                    BenchServiceKit::median(answerTimes) * 1000);
        if (c.size <= (64 << 20)) {
            const bool met = k / p <= 1.25;
            failures += met ? 0 : 1;
            std::printf("  time client / curl: %.2f (goal at most 1.25: %s)\n", k / p, met ? "met" : "NOT met");
        } else {
            const bool met = p / k >= 0.97;
            failures += met ? 0 : 1;
            std::printf("  throughput client / curl: %.2f (goal at least 0.97: %s)\n", p / k, met ? "met" : "NOT met");
        }
    }
    return failures == 0 ? 0 : 2;
}
