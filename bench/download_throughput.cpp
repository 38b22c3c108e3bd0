// Throughput of ZubDownloader against curl on the same file from the same server.
//
//   download_throughput compare URL RUNS [CA_FILE]   alternate both, print figures and ratios
//   download_throughput fetch URL [EXPECTED_FILE]    one download through ZubDownloader (child)
//   download_throughput resume URL                   pause at 50 %, then resume to the end (child)
//   download_throughput connections URL COUNT CA_FILE  COUNT small API calls through the engine,
//                                                    each on a new TLS connection (the server
//                                                    closes after each answer), against curl
//                                                    fetching the same COUNT in one process with
//                                                    CA_FILE (the system bundle and the extra
//                                                    certificate, the trust the engine has)
//
// The children run in a home prepared by run-download-bench.sh (TORVANE_CA_FILE for https).
#include "download/ZubDownloader.h"
#include "download/ResumeStore.h"
#include "net/HttpClient.h"
#include "platform/MainQueue.h"
#include "platform/SearchPaths.h"
#include "posix/FileDescriptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
using Clock = std::chrono::steady_clock;
// Set during static initialisation, before main, so the SETUP line of a fetch includes the
// creation of the application and of the downloader.
const Clock::time_point processStart = Clock::now();

double seconds(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

double cpuSeconds()
{
    // RUSAGE_SELF adds up all threads of the process, so work the transfer does off the main
    // thread is counted too.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// "VmRSS" or "VmHWM" of this process, in KiB.
long statusKiB(const char *field)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    const QList<QByteArray> lines = f.readAll().split('\n');
    // A line such as "VmRSS:     1234 kB" loses its prefix, is trimmed to "1234 kB" and gives
    // 1234. A field with no line gives -1.
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

bool sameContents(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    // Compares 4 MiB at a time, so a large file is never held whole in memory. The sizes were
    // found equal above, so reaching the end of one file is reaching the end of both.
    constexpr qint64 chunk = 4 << 20;
    while (!fa.atEnd()) {
        if (fa.read(chunk) != fb.read(chunk))
            return false;
    }
    return true;
}

// Runs the transfer on the GUI thread's event loop, as the window does.
class BenchDelegate final : public ZubDownloaderDelegate
{
public:
    // Either callback may be left empty, and its reports are then dropped: a fetch sets only the
    // status one.
    std::function<void(qint64 written, qint64 expected)> progress;
    std::function<void(std::optional<QString> location, QString status)> status;

    void onDownloadProgress(const QString &, qint64, qint64 written, qint64 expected) override
    {
        // The block holds a plain pointer to this delegate, so the delegate must outlive every
        // block that may still run. The callbacks are looked at when the block runs, not when the
        // report comes in.
        MainQueue::async([this, written, expected] {
            if (progress)
                progress(written, expected);
        });
    }
    void onDownloadStatus(const QString &, const std::optional<QString> &location, const QString &s,
                          const std::optional<TransferFailure> &) override
    {
        MainQueue::async([this, location, s] {
            if (status)
                status(location, s);
        });
    }
};

// Runs one download to its first status report and prints labelled lines for the parent: runChild
// reads PHASE, the path in STAGED and the word DIFFERENT. Returns 0 only for a success status that
// came with a location.
int fetch(const QUrl &url, const QString &expectedFile)
{
    QDir().mkpath(ResumeStore::folderPath());
    // Declared before the downloader, which keeps a pointer to it, so that it is destroyed after
    // it.
    BenchDelegate delegate;
    auto downloader = std::make_unique<ZubDownloader>(&delegate);
    const QString id = url.fileName();
    ResumeStore::save(id, std::nullopt);

    // Taken once the downloader exists but before the transfer starts, so growth measured against
    // it leaves out what the setup took.
    const long baselineKiB = statusKiB("VmRSS");
    const double cpu0 = cpuSeconds();
    const auto wall0 = Clock::now();
    std::printf("SETUP wall=%.3f cpu=%.3f\n", std::chrono::duration<double>(wall0 - processStart).count(), cpu0);
    int rc = 1;
    delegate.status = [&](std::optional<QString> location, QString status) {
        // Both clocks are read before anything else here, so looking at the file and comparing its
        // bytes do not count as transfer time.
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        const double cpu = cpuSeconds() - cpu0;
        // runChild parses this line with sscanf: the order, names and units of its fields must
        // change in both places together.
        std::printf("PHASE wall=%.3f cpu=%.3f baseline_kib=%ld hwm_kib=%ld status=%s\n", wall, cpu, baselineKiB,
                    statusKiB("VmHWM"), qPrintable(status));
        if (location) {
            const qint64 size = QFileInfo(*location).size();
            // The parent removes the file after its clock stopped, as it does curl's.
            std::printf("STAGED size=%lld path=%s\n", static_cast<long long>(size), qPrintable(*location));
            if (!expectedFile.isEmpty())
                std::printf("VERIFY %s\n", sameContents(*location, expectedFile) ? "identical" : "DIFFERENT");
            rc = status == ZubDownloader::statusSuccess() ? 0 : 1;
        }
        std::fflush(stdout);
        // Any status ends the event loop, with or without a location; without one, rc is still 1.
        QCoreApplication::exit(rc);
    };
    downloader->startDownload(url, id);
    QCoreApplication::exec();
    // The manager's destructor stops the session: timed, to show what the end of the process costs.
    const auto teardown = Clock::now();
    downloader.reset();
    std::printf("TEARDOWN wall=%.3f\n", std::chrono::duration<double>(Clock::now() - teardown).count());
    return rc;
}

// Checks a pause and resume in one process: the progress callback asks for the pause, the pause
// status starts the same download again, and the next other status ends the loop.
int resume(const QUrl &url)
{
    QDir().mkpath(ResumeStore::folderPath());
    BenchDelegate delegate;
    ZubDownloader downloader(&delegate);
    const QString id = url.fileName();
    ResumeStore::save(id, std::nullopt);
    qint64 lastWritten = 0;
    bool paused = false;
    int rc = 1;
    delegate.progress = [&](qint64 written, qint64 expected) {
        lastWritten = written;
        // The size is saved with each report, before any pause is asked for, so the stored entry
        // is up to date when the download starts again.
        ResumeStore::setSavedSize(id, QString::number(written));
        // Pauses at the first report of half or more: of 1000 bytes, 499 gives 998 and goes on,
        // 500 gives 1000 and pauses. An expected size of zero or less never pauses, and the flag
        // keeps the resumed half from pausing again.
        if (!paused && expected > 0 && written * 2 >= expected) {
            paused = true;
            std::printf("PAUSE at=%lld of=%lld\n", static_cast<long long>(written), static_cast<long long>(expected));
            downloader.pauseDownload(id);
        }
    };
    delegate.status = [&](std::optional<QString> location, QString status) {
        // A pause is not the end: the same address and id are started again and the event loop
        // keeps running.
        if (status == ZubDownloader::statusPause()) {
            std::printf("PAUSED size_entry=%lld\n", static_cast<long long>(lastWritten));
            std::fflush(stdout);
            downloader.startDownload(url, id);
            return;
        }
        std::printf("END status=%s size=%lld\n", qPrintable(status),
                    static_cast<long long>(location ? QFileInfo(*location).size() : -1));
        if (location)
            QFile::remove(*location);
        ResumeStore::setSavedSize(id, std::nullopt);
        // A download that succeeds without having been paused counts as a failure, since it did
        // not exercise the resume.
        rc = status == ZubDownloader::statusSuccess() && paused ? 0 : 1;
        std::fflush(stdout);
        QCoreApplication::exit(rc);
    };
    downloader.startDownload(url, id);
    QCoreApplication::exec();
    return rc;
}

// The figures of one child: those the kernel gives for the whole process, and those the child
// printed about its transfer. The latter stay 0 for curl, which prints no PHASE line.
struct Run
{
    double wall = 0; // whole child process, as the parent saw it
    double cpu = 0;  // user + system of the whole child
    long maxRssKiB = 0;
    double phaseWall = 0; // ZubDownloader only: from startDownload to the staged file
    double phaseCpu = 0;
    long baselineKiB = 0;
    // False until the exit status has been looked at, so a default Run, returned when no pipe
    // could be made, reads as a failure.
    bool ok = false;
};

// Starts the command with its standard output on a pipe, collects the text until the child closes
// it, then takes the child's usage from wait4. It also removes the file named in the output, and
// prints the collected text when the run failed.
Run runChild(const std::vector<std::string> &argv)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return {};
    const FileDescriptor readEnd(out[0]);
    FileDescriptor writeEnd(out[1]);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Both ends close on exec; the copy dup2 makes does not.
        dup2(writeEnd.get(), STDOUT_FILENO);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // Looks the name up on the PATH, which finds curl; a path with a slash, as this program's
        // own, is used as it stands.
        execvp(args[0], args.data());
        // Reached only when the exec failed. _exit skips the exit handlers and the flushing of
        // stdio buffers copied from the parent, which would otherwise be written twice.
        _exit(127);
    }
    // The parent's own write end has to go first: while it is open, the read below never meets the
    // end of the output.
    writeEnd.reset();
    std::string text;
    char buffer[4096];
    // The pipe is emptied before the child is waited for; a child blocked on a full pipe would
    // never exit.
    for (ssize_t n; (n = read(readEnd.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child alone, where RUSAGE_CHILDREN would add up all the runs
    // so far.
    wait4(pid, &status, 0, &usage);
    Run run;
    // The clock stops here, so parsing the text and removing the file below cost the child
    // nothing.
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Linux gives ru_maxrss in KiB, the unit of the baseline it is compared with.
    run.maxRssKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (const auto at = text.find("PHASE "); at != std::string::npos) {
        long hwm = 0;
        std::sscanf(text.c_str() + at, "PHASE wall=%lf cpu=%lf baseline_kib=%ld hwm_kib=%ld", &run.phaseWall,
                    &run.phaseCpu, &run.baselineKiB, &hwm);
    }
    // A fetch whose bytes differ still exits with 0, so the mismatch has to be read from its
    // VERIFY line.
    if (text.find("DIFFERENT") != std::string::npos)
        run.ok = false;
    if (const auto at = text.find(" path="); at != std::string::npos) {
        const auto end = text.find('\n', at);
        // Skips the 6 characters of " path=" and stops before the newline. In "STAGED size=5
        // path=/a" the match is at 13 and the newline at 21, so 2 characters are taken from 19:
        // "/a".
        unlink(text.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6).c_str());
    }
    if (!run.ok)
        std::fprintf(stderr, "child failed: %s\n%s\n", argv[0].c_str(), text.c_str());
    return run;
}

// Takes a copy, as it sorts. {3, 1, 2} gives 2, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and no
// samples give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Measures both sides as whole child processes through runChild: one checking run each, then the
// measured pairs, then medians and ratios. A failed child ends the comparison with 1.
int compare(const std::string &self, const std::string &url, int runs, const std::string &caFile,
            const std::string &expectedFile)
{
    const std::string curlOut = QDir::temp().filePath(u"curl-bench.bin"_s).toStdString();
    std::vector<std::string> curl{"curl", "-sS", "--fail", "-o", curlOut};
    if (!caFile.empty()) {
        curl.push_back("--cacert");
        curl.push_back(caFile);
    }
    curl.push_back(url);
    // This same program in its fetch mode, so that our side also pays for starting and ending a
    // process, as curl does.
    std::vector<std::string> ours{self, "fetch", url};

    // One unmeasured run each: warms the caches and checks the bytes.
    std::vector<std::string> check = ours;
    if (!expectedFile.empty())
        check.push_back(expectedFile);
    if (!runChild(check).ok || !runChild(curl).ok)
        return 1;
    const bool curlIdentical = expectedFile.empty()
        || sameContents(QString::fromStdString(curlOut), QString::fromStdString(expectedFile));
    std::printf("check: ZubDownloader identical, curl %s\n", curlIdentical ? "identical" : "DIFFERENT");
    unlink(curlOut.c_str());

    std::vector<Run> a, b;
    for (int i = 0; i < runs; ++i) {
        // Alternate which one goes first, so neither always meets a warmer system.
        for (int k = 0; k < 2; ++k) {
            // In run 0 the sums are 0 and 1, so ZubDownloader goes first; in run 1 they are 1 and
            // 2, so curl does.
            if ((i + k) % 2 == 0) {
                a.push_back(runChild(ours));
                if (!a.back().ok)
                    return 1;
            } else {
                b.push_back(runChild(curl));
                // runChild has stopped its clock by now. Removing the file makes each curl run
                // create its output anew, as the path is the same every time.
                unlink(curlOut.c_str());
                if (!b.back().ok)
                    return 1;
            }
        }
        std::printf("run %d: ZubDownloader wall %.3f s (transfer %.3f s) cpu %.3f s (transfer %.3f s) "
                    "peak rss %ld KiB (+%ld over its start) | curl wall %.3f s cpu %.3f s peak rss %ld KiB\n",
                    i + 1, a.back().wall, a.back().phaseWall, a.back().cpu, a.back().phaseCpu, a.back().maxRssKiB,
                    a.back().maxRssKiB - a.back().baselineKiB, b.back().wall, b.back().cpu, b.back().maxRssKiB);
        std::fflush(stdout);
    }
    // The member pointer is of deduced type, so one helper serves the double fields and the long
    // ones, all taken as double.
    auto pick = [](const std::vector<Run> &v, auto Run::*field) {
        std::vector<double> x;
        for (const Run &r : v)
            x.push_back(double(r.*field));
        return median(x);
    };
    std::vector<double> growth;
    long peakGrowth = 0;
    for (const Run &r : a) {
        // The kernel's peak for the whole child less the resident size the child reported just
        // before its transfer.
        growth.push_back(double(r.maxRssKiB - r.baselineKiB));
        peakGrowth = std::max(peakGrowth, r.maxRssKiB - r.baselineKiB);
    }
    const double oursWall = pick(a, &Run::wall), oursPhase = pick(a, &Run::phaseWall);
    const double oursCpu = pick(a, &Run::cpu), oursPhaseCpu = pick(a, &Run::phaseCpu);
    const double curlWall = pick(b, &Run::wall), curlCpu = pick(b, &Run::cpu);
    const double curlRss = pick(b, &Run::maxRssKiB), oursRss = pick(a, &Run::maxRssKiB);
    std::printf("median: ZubDownloader wall %.3f s (transfer %.3f s), cpu %.3f s (transfer %.3f s), peak rss %.0f KiB; "
                "curl wall %.3f s, cpu %.3f s, peak rss %.0f KiB\n",
                oursWall, oursPhase, oursCpu, oursPhaseCpu, oursRss, curlWall, curlCpu, curlRss);
    // Both sides fetch the same file, so the throughput ratio is the inverse of the time ratio:
    // curl 2.0 s against 1.6 s gives 1.25. The transfer-only figure leaves out our process's start
    // and end but still divides curl's whole run by it.
    std::printf("throughput ratio (curl wall / ours): whole process %.3f, transfer only %.3f  (goal >= 0.97)\n",
                curlWall / oursWall, curlWall / oursPhase);
    std::printf("cpu ratio (ours / curl): whole process %.3f, transfer only %.3f  (goal <= 1.10)\n", oursCpu / curlCpu,
                oursPhaseCpu / curlCpu);
    std::printf("peak rss growth during the transfer: median %.1f MiB, max %.1f MiB  (goal < 32 MiB)\n",
                median(growth) / 1024.0, double(peakGrowth) / 1024.0);
    // The goals are printed, not enforced: a comparison that ran to its end returns 0 whatever the
    // ratios.
    return 0;
}
}

namespace {
// Per call, in ms: the first one (the engine starts, libcurl loads the system bundle), then the
// median of the rest. Empty on failure.
std::vector<double> engineCalls(const QUrl &url, int count)
{
    std::vector<double> ms;
    QElapsedTimer timer;
    bool ok = true;
    // Sends one call at a time: the answer to one starts the next through this same function
    // object. The references to locals hold because the event loop below keeps this function on
    // the stack until the last answer.
    std::function<void()> next = [&] {
        timer.start();
        HttpRequest request;
        request.url = url;
        HttpClient::send(request, nullptr, [&](const HttpResponse &response) {
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            ok = ok && response.transportOk() && response.statusOk();
            if (!ok)
                std::fprintf(stderr, "call failed: %s (status %d)\n", qPrintable(response.errorText),
                             response.statusCode);
            // With a count of 3, the first and second answers start another call and the third
            // quits. A failed call quits at once.
            if (ok && int(ms.size()) < count)
                next();
            else
                QCoreApplication::quit();
        });
    };
    // The first call is sent from inside the event loop, since a quit that came before exec would
    // have no effect.
    QTimer::singleShot(0, next);
    QCoreApplication::exec();
    // One failure discards the times already taken, so the caller never gets a median over part of
    // the calls.
    return ok ? ms : std::vector<double>{};
}

// Has one curl process fetch the address `count` times in sequence and reads a time and a
// connection count per transfer from its output. Returns an empty list on any failure.
std::vector<double> curlCalls(const QUrl &url, int count, const QString &caFile)
{
    // The doubled backslash hands curl a literal \n, which it turns into a line end after each
    // transfer.
    QStringList args{u"-sS"_s, u"--fail"_s, u"--cacert"_s, caFile, u"-w"_s, u"%{time_total} %{num_connects}\\n"_s};
    for (int i = 0; i < count; ++i)
        args << QString::fromUtf8(url.toEncoded()) << u"-o"_s << u"/dev/null"_s;
    QProcess curl;
    curl.start(u"curl"_s, args);
    if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
        return {};
    std::vector<double> ms;
    // Trimming drops the last line end, which would otherwise split off an empty line and fail the
    // check below.
    const QList<QByteArray> lines = curl.readAllStandardOutput().trimmed().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        // A transfer over a kept connection reports 0 new ones. Its time would lack the TLS
        // handshake, which is what is being compared.
        if (f.value(1).toInt() != 1) {
            std::fprintf(stderr, "curl reused a connection: the server must close after each answer\n");
            return {};
        }
        // curl reports seconds: 0.0123 becomes 12.3 ms.
        ms.push_back(f.value(0).toDouble() * 1000);
    }
    return ms;
}

int connections(const QUrl &url, int count, const QString &caFile)
{
    const std::vector<double> ours = engineCalls(url, count);
    const std::vector<double> curl = curlCalls(url, count, caFile);
    // The first sample is set apart below, so at least two are needed for a median of the rest. A
    // failed side returned none and ends here too.
    if (ours.size() < 2 || curl.size() < 2)
        return 1;
    // The first call also carries one-time start-up work, so it is printed alone and kept out of
    // the median.
    const double oursRest = median(std::vector<double>(ours.begin() + 1, ours.end()));
    const double curlRest = median(std::vector<double>(curl.begin() + 1, curl.end()));
    std::printf("%d calls, each on a new TLS connection: engine first %.2f ms, then median %.2f ms; "
                "curl first %.2f ms, then median %.2f ms\n",
                count, ours.front(), oursRest, curl.front(), curlRest);
    std::printf("time per new connection, engine / curl: %.2f (goal at most 1.25)\n", oursRest / curlRest);
    return 0;
}
}

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "compare" && argc >= 4) {
        char self[4096];
        // Names the running binary whatever the working directory or argv[0]. readlink writes no
        // terminating null, so one byte is kept free for it.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return 1;
        self[n] = 0;
        // The expected file comes from the environment, since the arguments of this mode end with
        // the CA file. Unset, it becomes an empty string and no bytes are compared.
        const char *expected = std::getenv("BENCH_EXPECTED_FILE");
        return compare(self, argv[2], std::atoi(argv[3]), argc > 4 ? argv[4] : "", expected ? expected : "");
    }
    if ((mode == "fetch" || mode == "resume") && argc >= 3) {
        QCoreApplication app(argc, argv);
        const QUrl url(QString::fromLocal8Bit(argv[2]));
        if (mode == "fetch")
            return fetch(url, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
        return resume(url);
    }
    if (mode == "connections" && argc >= 5) {
        QCoreApplication app(argc, argv);
        return connections(QUrl(QString::fromLocal8Bit(argv[2])), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    std::fprintf(stderr,
                 "usage: %s compare URL RUNS [CA_FILE] | fetch URL [EXPECTED_FILE] | resume URL | "
                 "connections URL COUNT CA_FILE\n",
                 argv[0]);
    // Wrong arguments give 2, apart from the 1 of a run that failed.
    return 2;
}
