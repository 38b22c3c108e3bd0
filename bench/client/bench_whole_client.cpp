// Hand-over to placed file through the whole client (the real program, headless: the second
// launch that hands the address over, the file list, the address request, the transfer, the
// staging and the placing) against one curl process fetching the same addresses (file list,
// address, body). Three cases, alternating runs, each client run in a new home as a new user's,
// the hand-over a while after the start:
//  - one small file (1 MiB) from the simulated service: at most 1.25x curl's time;
//  - one large file whose address leads to nginx (a real server; the simulated one is slower than
//    nginx and would flatter whoever waits on it less): at least 1.25x curl's throughput, CPU at
//    most 1.05x curl's, the client's resident growth under 16 MiB;
//  - a purchase of 100 files of 1 MiB from the simulated service: no slower than curl.
// Without nginx on the PATH the large file comes from the simulated service (said so).
//
//   bench_whole_client [RUNS] [LARGE_MIB] [CLIENT_PATH] [CASES]
// CASES: any of "small,large,purchase" (default all).
#include "BenchServiceKit.h"
#include "DevService.h"
#include "FolderWatch.h"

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

#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Case
{
    QString label;
    QString vvIdx;
    QString title; // the purchase's folder
    QString name;  // of the first file; more files get "-NNN" before the extension
    qint64 size = 0;
    int files = 1;
    QString externalUrl; // the body's address when another server (nginx) serves it

    QString vfIdx(int i) const { return QString::number(vvIdx.toInt() * 1000 + i); }
    QString fileName(int i) const
    {
        return files == 1
            ? name
            : QFileInfo(name).completeBaseName() + u"-%1."_s.arg(i, 3, 10, QLatin1Char('0')) + QFileInfo(name).suffix();
    }
};

QJsonArray purchases(const std::vector<Case> &cases)
{
    QJsonArray purchases;
    for (const Case &c : cases) {
        QJsonArray files;
        for (int i = 0; i < c.files; ++i) {
            QJsonObject file{
                {u"vf_idx"_s, c.vfIdx(i)}, {u"name"_s, c.fileName(i)}, {u"size"_s, c.size}, {u"seed"_s, 77 + i}};
            if (!c.externalUrl.isEmpty())
                file.insert(u"record"_s, QJsonObject{{u"vf_url"_s, c.externalUrl}});
            files.append(file);
        }
        purchases.append(BenchServiceKit::purchase(c.vvIdx, c.title, files));
    }
    return purchases;
}

// nginx on 127.0.0.1 serving one file of random bytes over HTTPS with the simulated service's
// certificate (which the client trusts), as in the engine's own benchmark.
class Nginx
{
public:
    ~Nginx()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Writes the body and picks the port; the address it will serve, empty when nginx is not
    // there.
    QString prepare(const QString &folder, const QString &name, qint64 size)
    {
        if (QStandardPaths::findExecutable(u"nginx"_s).isEmpty()
            && QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s}).isEmpty())
            return {};
        m_folder = folder;
        QDir().mkpath(folder + u"/www"_s);
        QDir().mkpath(folder + u"/logs"_s);
        QFile body(folder + u"/www/"_s + name);
        if (!body.open(QIODevice::WriteOnly))
            return {};
        std::vector<quint32> block(1 << 18);
        for (qint64 left = size; left > 0;) {
            QRandomGenerator::global()->fillRange(block.data(), qsizetype(block.size()));
            const qint64 n = std::min<qint64>(left, qint64(block.size() * sizeof(quint32)));
            if (body.write(reinterpret_cast<const char *>(block.data()), n) != n)
                return {};
            left -= n;
        }
        m_port = freePort();
        m_url = u"https://127.0.0.1:%1/%2"_s.arg(m_port).arg(name);
        return m_port ? m_url : QString();
    }
    // Serves with this certificate (and the key.pem beside it); false when it does not answer.
    bool start(const QString &certificate)
    {
        const QString key = QFileInfo(certificate).absolutePath() + u"/key.pem"_s;
        const QString conf = u"%1\nworker_processes 1;\npid %2/nginx.pid;\nerror_log %2/logs/error.log warn;\n"
                             "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                             "  client_body_temp_path %2/body; proxy_temp_path %2/proxy; fastcgi_temp_path %2/fcgi;\n"
                             "  uwsgi_temp_path %2/uwsgi; scgi_temp_path %2/scgi;\n"
                             "  types { application/octet-stream bin; }\n  sendfile on;\n  tcp_nopush on;\n"
                             "  server {\n    listen 127.0.0.1:%3 ssl;\n    ssl_certificate %4;\n"
                             "    ssl_certificate_key %5;\n    root %2/www;\n  }\n}\n"_s.arg(
                                 ::geteuid() == 0 ? u"user root;"_s : QString(), m_folder, QString::number(m_port),
                                 certificate, key);
        QFile confFile(m_folder + u"/nginx.conf"_s);
        if (!confFile.open(QIODevice::WriteOnly) || confFile.write(conf.toUtf8()) <= 0)
            return false;
        confFile.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(u"nginx"_s,
                        {u"-p"_s, m_folder, u"-c"_s, m_folder + u"/nginx.conf"_s, u"-g"_s, u"daemon off;"_s});
        if (!m_process.waitForStarted(10000))
            return false;
        for (int i = 0; i < 100; ++i) {
            QProcess probe;
            probe.start(
                u"curl"_s,
                {u"-s"_s, u"--fail"_s, u"-o"_s, u"/dev/null"_s, u"--cacert"_s, certificate, u"-r"_s, u"0-0"_s, m_url});
            if (probe.waitForFinished(5000) && probe.exitCode() == 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

private:
    static quint16 freePort()
    {
        QProcess p;
        p.start(u"python3"_s,
                {u"-c"_s,
                 u"import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); "
                 "print(s.getsockname()[1])"_s});
        p.waitForFinished(10000);
        return quint16(p.readAllStandardOutput().trimmed().toUInt());
    }
    QProcess m_process;
    QString m_folder;
    QString m_url;
    quint16 m_port = 0;
};

// utime + stime of a running process, in seconds; -1 when it cannot be read.
double processCpu(qint64 pid)
{
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// "VmRSS" or "VmHWM" of a running process, in KiB; -1 when it cannot be read.
long statusKiB(qint64 pid, const char *field)
{
    QFile f(u"/proc/%1/status"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// user + system CPU, in seconds, of RUSAGE_SELF or of the children waited for (RUSAGE_CHILDREN).
double usageCpu(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double selfCpu()
{
    return usageCpu(RUSAGE_SELF);
}

double childrenCpu()
{
    return usageCpu(RUSAGE_CHILDREN);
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

bool allPlaced(const QString &folder, const Case &c)
{
    for (int i = c.files - 1; i >= 0; --i) {
        if (!placed(folder + u'/' + c.fileName(i), c.size))
            return false;
    }
    return true;
}

struct ClientRun
{
    double seconds = -1; // hand-over launch to placed file
    double launch = 0;   // the second launch's own run (it ends once the address is handed over)
    // When the service had answered the file list, the address and the body (-1: not seen).
    double listDone = -1, addressDone = -1, bodyDone = -1;
    double cpu = -1;        // the running client's CPU from the hand-over to the placed file
    double benchCpu = -1;   // this benchmark's own CPU meanwhile, waiting for the files
    double serviceCpu = -1; // the service's CPU meanwhile
    long rssGrowthKiB = -1; // its peak resident size then over its resident size at the hand-over
};

ClientRun runClient(DevService &service, const QString &client, const QString &home, const Case &c)
{
    ClientRun run;
    const QProcessEnvironment env = homeEnvironment(home);
    const QString folder = home + u"/Downloads/torvanedownload/"_s + c.title;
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

    const qint64 pid = first.processId();
    const long rssAtStart = statusKiB(pid, "VmRSS");
    const long peakBefore = statusKiB(pid, "VmHWM");
    const double cpuAtStart = processCpu(pid);
    const double selfAtStart = selfCpu();
    const double serviceAtStart = processCpu(service.processId());
    FolderWatch watch(folder);
    QElapsedTimer timer;
    timer.start();
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(client, {u"torvanedwformac://data?vm_idx=1001&vv_idx=%1"_s.arg(c.vvIdx)});
    bool secondDone = false;
    QDeadlineTimer deadline(600000);
    while (!allPlaced(folder, c)) {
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
            if (run.bodyDone < 0 && line.contains(u"/files/"_s) && c.files == 1)
                run.bodyDone = now;
        }
        service.clearRequests();
        if (deadline.hasExpired() || first.state() == QProcess::NotRunning)
            break;
        // While the times printed of the service's lines are still to come, those lines are looked
        // at every millisecond; then the wait sleeps until a file is placed.
        const bool timing = run.addressDone < 0 || (c.files == 1 && run.bodyDone < 0 && c.externalUrl.isEmpty());
        watch.wait(timing ? 1 : 20, timing ? QString() : c.fileName(c.files - 1));
    }
    if (allPlaced(folder, c)) {
        run.seconds = double(timer.nsecsElapsed()) / 1e9;
        run.cpu = processCpu(pid) - cpuAtStart;
        run.benchCpu = selfCpu() - selfAtStart;
        run.serviceCpu = processCpu(service.processId()) - serviceAtStart;
        const long peak = statusKiB(pid, "VmHWM");
        // A peak no higher than the one before the hand-over means no growth at all.
        run.rssGrowthKiB = peak > peakBefore ? peak - rssAtStart : std::max(0L, statusKiB(pid, "VmRSS") - rssAtStart);
    }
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
    double cpu = -1;
    double serviceCpu = -1;
    double serviceAnswer = 0; // the API requests: request sent to first answer byte, mean
};

// The file list, then for each file its address and its body, in one process: one connection
// to the service, and one more to nginx when it serves the body.
CurlRun runCurl(const DevService &service, const QString &folder, const Case &c)
{
    CurlRun run;
    QDir().mkpath(folder);
    const auto entry = [](const QUrl &url, const QString &output) {
        return u"url = \"%1\"\noutput = \"%2\"\n"_s.arg(QString::fromUtf8(url.toEncoded()), output);
    };
    QString config = entry(
        service.apiUrl(
            u"buy_filelist_mac.php"_s,
            {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, c.vvIdx}, {u"limit"_s, u"10000"_s}, {u"offset"_s, u"0"_s}}),
        u"/dev/null"_s);
    for (int i = 0; i < c.files; ++i) {
        config += entry(service.apiUrl(u"buy_action_mac.php"_s,
                                       {{u"vm_idx"_s, u"1001"_s},
                                        {u"vv_idx"_s, c.vvIdx},
                                        {u"vf_idx"_s, c.vfIdx(i)},
                                        {u"play_gubun"_s, u"1"_s}}),
                        u"/dev/null"_s);
        const QUrl body = c.externalUrl.isEmpty() ? service.fileUrl(c.fileName(i)) : QUrl(c.externalUrl);
        config += entry(body, folder + u'/' + c.fileName(i));
    }
    const double cpu0 = childrenCpu();
    const double service0 = processCpu(service.processId());
    const BenchServiceKit::CurlRun curl = BenchServiceKit::runCurl(
        service, {u"-w"_s, u"%{time_pretransfer} %{time_starttransfer} %{num_connects}\\n"_s}, config,
        folder + u"/curl.cfg"_s);
    run.cpu = childrenCpu() - cpu0;
    run.serviceCpu = processCpu(service.processId()) - service0;
    const QList<QByteArray> lines = curl.output.trimmed().split('\n');
    const int requests = 1 + 2 * c.files;
    if (curl.seconds < 0 || !allPlaced(folder, c) || lines.size() != requests)
        return run;
    int connects = 0;
    int answers = 0;
    for (int i = 0; i < requests; ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        if (i == 0 || i % 2 == 1) {
            run.serviceAnswer += f.value(1).toDouble() - f.value(0).toDouble();
            ++answers;
        }
        connects += f.value(2).toInt();
    }
    run.serviceAnswer /= answers;
    const int expected = c.externalUrl.isEmpty() ? 1 : 2;
    if (connects != expected) {
        std::fprintf(stderr, "curl opened %d connections, not %d\n", connects, expected);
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
    const QString client = argc > 3 && argv[3][0] ? QString::fromLocal8Bit(argv[3])
                                                  : QStringLiteral(TORVANE_CLIENT_PATH);
    const QStringList wanted = QString::fromLocal8Bit(argc > 4 ? argv[4] : "small,large,purchase").split(u',');
    std::vector<Case> cases;
    if (wanted.contains(u"small"_s))
        cases.push_back({u"small"_s, u"2101"_s, u"whole-small"_s, u"small.bin"_s, 1 << 20, 1, {}});
    if (wanted.contains(u"large"_s))
        cases.push_back({u"large"_s, u"2102"_s, u"whole-large"_s, u"large.bin"_s, largeMib << 20, 1, {}});
    if (wanted.contains(u"purchase"_s))
        cases.push_back({u"purchase"_s, u"2103"_s, u"whole-purchase"_s, u"part.bin"_s, 1 << 20, 100, {}});
    QTemporaryDir dir;
    DevService service;
    Nginx nginx;
    // The catalogue names nginx's address, and nginx serves with the service's certificate
    // (which the client trusts): the address first, then the service, then nginx.
    for (Case &c : cases) {
        if (c.label == u"large"_s)
            c.externalUrl = nginx.prepare(dir.filePath(u"nginx"_s), c.name, c.size);
    }
    if (!BenchServiceKit::start(service, purchases(cases)))
        return 1;
    for (const Case &c : cases) {
        if (!c.externalUrl.isEmpty() && !nginx.start(service.caFile())) {
            std::fprintf(stderr, "nginx did not start\n");
            return 1;
        }
        if (c.label == u"large"_s && c.externalUrl.isEmpty())
            std::printf("no nginx here: the large file comes from the simulated service\n");
    }
    std::printf("client: %s\n", qPrintable(client));

    int failures = 0;
    for (const Case &c : cases) {
        const bool large = c.label == u"large"_s;
        const int n = runs;
        std::vector<double> clientTimes, launchTimes, curlTimes, answerTimes, clientCpu, curlCpu, growth;
        for (int run = 0; run < n; ++run) {
            // Alternate which side goes first, so neither always meets a warmer system.
            ClientRun k;
            CurlRun p;
            if (run % 2 == 0) {
                k = runClient(service, client, dir.filePath(u"home-%1"_s.arg(run)), c);
                p = runCurl(service, dir.filePath(u"curl"_s), c);
            } else {
                p = runCurl(service, dir.filePath(u"curl"_s), c);
                k = runClient(service, client, dir.filePath(u"home-%1"_s.arg(run)), c);
            }
            if (k.seconds < 0 || p.seconds < 0) {
                std::fprintf(stderr, "%s run %d failed (client %.3f s, curl %.3f s)\n", qPrintable(c.label), run + 1,
                             k.seconds, p.seconds);
                return 1;
            }
            std::printf("%s run %d: client %.3f s cpu %.3f s rss +%.1f MiB (second launch ended %.3f s; service done "
                        "with file list %.3f, address %.3f, body %.3f; the benchmark's own cpu %.3f s, the service's %.3f s), curl %.3f s cpu %.3f s (the service's %.3f s)\n",
                        qPrintable(c.label), run + 1, k.seconds, k.cpu, double(k.rssGrowthKiB) / 1024, k.launch,
                        k.listDone, k.addressDone, k.bodyDone, k.benchCpu, k.serviceCpu, p.seconds, p.cpu,
                        p.serviceCpu);
            std::fflush(stdout);
            clientTimes.push_back(k.seconds);
            launchTimes.push_back(k.launch);
            curlTimes.push_back(p.seconds);
            answerTimes.push_back(p.serviceAnswer);
            clientCpu.push_back(k.cpu);
            curlCpu.push_back(p.cpu);
            growth.push_back(double(k.rssGrowthKiB) / 1024);
        }
        const double k = BenchServiceKit::median(clientTimes);
        const double p = BenchServiceKit::median(curlTimes);
        const double mib = double(c.size) * c.files / double(1 << 20);
        std::printf("%s, %d x %.0f MiB%s, median of %d pairs: client %.3f s (%.0f MiB/s; the second launch ran "
                    "%.3f s), curl %.3f s (%.0f MiB/s)\n",
                    qPrintable(c.label), c.files, double(c.size) / double(1 << 20),
                    c.externalUrl.isEmpty() ? "" : " from nginx", n, k, mib / k, BenchServiceKit::median(launchTimes),
                    p, mib / p);
        std::printf("  the service answered each API request in %.2f ms (request sent to first byte, curl's "
                    "figure); a real service is slower, and both sides would pay that alike\n",
                    BenchServiceKit::median(answerTimes) * 1000);
        const double cpuRatio = BenchServiceKit::median(clientCpu) / BenchServiceKit::median(curlCpu);
        const double peakGrowth = *std::max_element(growth.begin(), growth.end());
        std::printf("  cpu client / curl: %.2f (client %.3f s, curl %.3f s); client rss growth median %.1f MiB, "
                    "max %.1f MiB\n",
                    cpuRatio, BenchServiceKit::median(clientCpu), BenchServiceKit::median(curlCpu),
                    BenchServiceKit::median(growth), peakGrowth);
        if (c.label == u"small"_s) {
            const bool met = k / p <= 1.25;
            failures += met ? 0 : 1;
            std::printf("  time client / curl: %.2f (goal at most 1.25: %s)\n", k / p, met ? "met" : "NOT met");
        } else if (large) {
            const bool met = p / k >= 1.25 && cpuRatio <= 1.05 && peakGrowth < 16;
            failures += met ? 0 : 1;
            std::printf("  throughput client / curl: %.2f (goals: at least 1.25, cpu at most 1.05, rss growth under "
                        "16 MiB: %s)\n",
                        p / k, met ? "met" : "NOT met");
        } else {
            const bool met = k / p <= 1.0;
            failures += met ? 0 : 1;
            std::printf("  time client / curl: %.2f (goal at most 1.00: %s)\n", k / p, met ? "met" : "NOT met");
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 2;
}
