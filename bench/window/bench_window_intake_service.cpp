// A file list of 100,000 records taken in through the HTTP client from the simulated service,
// against QJsonDocument::fromJson of the same answer in the same run. Measured:
// - from the answer's last byte (on the transfer thread) to the first address request, as a
//   multiple of the parse alone (goal: at most 3x);
// - the process's resident memory after the whole list is in, less before, per record (goal: at
//   most 1.5 KiB), and the peak on the way; beside it, from the allocator (mallinfo2), the heap
//   in use and the heap the allocator holds (in use and freed but kept), so a figure that the
//   allocator's kept memory inflates or hides shows as such;
// - the longest task on the GUI thread meanwhile, from a 2 ms timer's late ticks (goal: 50 ms).
//   bench_window_intake_service [RECORDS]
#include "BenchServiceKit.h"
#include "BenchWindowKit.h"
#include "DevService.h"

#include "net/HttpClient.h"
#include "net/HttpResponse.h"
#include "platform/NotificationCenter.h"
#include "service/ZubNetwork.h"
#include "shell/AppShell.h"
#include "window/ViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

std::atomic<qint64> answerDoneNs{0};

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void noteAnswer(const QUrl &requested)
{
    if (requested.path().endsWith(u"buy_filelist_mac.php"_s))
        answerDoneNs.store(nowNs());
}

// "VmRSS" or "VmHWM" of /proc/self/status, in KiB.
qint64 statusKib(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Bytes of the heap in use (small blocks and mmapped ones) and held by the allocator: in use
// plus the freed blocks it keeps in its arenas.
struct HeapBytes
{
    double inUse = 0;
    double held = 0;
};

HeapBytes heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return {double(m.uordblks + m.hblkhd), double(m.uordblks + m.hblkhd + m.fordblks)};
}

void resetPeak()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace

int main(int argc, char *argv[])
{
    BenchWindowKit::preferOffscreen();
    QApplication app(argc, argv);
    const BenchWindowKit::SilentAlerts alerts;
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    // The first file is large and slow: it is still coming in while the rest of the list is
    // taken in, as with a real purchase, and no chain of finished files competes with intake.
    QJsonArray files;
    for (int i = 0; i < count; ++i) {
        QJsonObject file{{u"vf_idx"_s, QString::number(100000 + i)},
                         {u"name"_s, u"item-%1.bin"_s.arg(i, 6, 10, QLatin1Char('0'))},
                         {u"vf_title"_s, u"파일 %1.bin"_s.arg(i)},
                         {u"size"_s, i == 0 ? (1 << 30) : 4096},
                         {u"seed"_s, i}};
        if (i == 0)
            file.insert(u"faults"_s, QJsonArray{u"throttle 1048576"_s});
        files.append(file);
    }
    QJsonObject purchase = BenchServiceKit::purchase(u"2002"_s, u"큰 목록"_s, files);
    purchase.insert(u"cate_name"_s, u"자료"_s);
    files = QJsonArray();
    DevService service;
    if (!BenchServiceKit::start(service, QJsonArray{purchase}))
        return 1;
    purchase = QJsonObject();

    // The peer: the same answer, fetched once, parsed by QJsonDocument alone.
    QByteArray body;
    {
        HttpRequest request;
        request.url = service.apiUrl(u"buy_filelist_mac.php"_s, {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}});
        request.maxBodyBytes = ZubNetwork::fileListMaxBodyBytes;
        bool done = false;
        HttpClient::send(request, nullptr, [&](const HttpResponse &response) {
            body = response.body;
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        service.clearRequests();
    }
    std::vector<double> parseMs;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        const QJsonDocument document = QJsonDocument::fromJson(body);
        parseMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (document.object().value(u"data"_s).toArray().size() != count) {
            std::fprintf(stderr, "the answer (%lld bytes) does not hold %d records\n", qlonglong(body.size()), count);
            return 1;
        }
    }
    const double parse = BenchWindowKit::stats(parseMs).median;
    const double answerMb = double(body.size()) / 1e6;
    body = QByteArray();

    ViewController::Options options;
    options.loadBanner = false;
    ViewController window(options);
    window.resize(900, 680);
    window.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    qint64 firstAddressNs = 0;
    QObject::connect(&window.queue(), &DownloadQueue::downloadAddressRequested, &window, [&](const QString &) {
        if (firstAddressNs == 0)
            firstAddressNs = nowNs();
    });
    bool handled = false;
    QObject::connect(&window.queue(), &DownloadQueue::fileListHandled, &window, [&](qsizetype) { handled = true; });

    // The probe: a tick due every 2 ms; a tick late by more than that was held up by a task.
    qint64 lastTickNs = 0;
    qint64 longestGapNs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const qint64 now = nowNs();
        if (lastTickNs != 0)
            longestGapNs = qMax(longestGapNs, now - lastTickNs);
        lastTickNs = now;
    });

    HttpClient::setAnswerObserver(&noteAnswer);
    const qint64 rssBefore = statusKib("VmRSS");
    const HeapBytes heapBefore = heapBytes();
    resetPeak();
    probe.start();
    QElapsedTimer whole;
    whole.start();
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {},
                                             {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}});
    while (!handled && whole.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        service.clearRequests();
    }
    probe.stop();
    HttpClient::setAnswerObserver(nullptr);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const qint64 rssAfter = statusKib("VmRSS");
    const qint64 peak = statusKib("VmHWM");
    const HeapBytes heapAfter = heapBytes();
    if (window.queue().datasources().size() != count || answerDoneNs.load() == 0 || firstAddressNs == 0) {
        std::fprintf(stderr, "intake kept %lld of %d records\n", qlonglong(window.queue().datasources().size()), count);
        return 1;
    }
    const double toFirstMs = double(firstAddressNs - answerDoneNs.load()) / 1e6;
    const double perRecordKib = double(rssAfter - rssBefore) / count;
    const double peakPerRecordKib = double(peak - rssBefore) / count;
    const double longestMs = double(longestGapNs) / 1e6;
    std::printf("file-list intake through the HTTP client, %d records (%.1f MB answer)\n", count, answerMb);
    std::printf("  QJsonDocument::fromJson of the answer alone: median %.1f ms\n", parse);
    std::printf("  answer's last byte to first address request: %.1f ms = %.2fx the parse (goal 3x)\n", toFirstMs,
                toFirstMs / parse);
    std::printf("  notification to whole list in (the service's answer time included): %.0f ms\n",
                double(whole.elapsed()));
    std::printf("  memory (resident): %.2f KiB per record kept (goal 1.5), peak %.2f KiB per record\n", perRecordKib,
                peakPerRecordKib);
    std::printf("  heap: %.2f KiB per record in use, %.2f KiB per record held by the allocator\n",
                (heapAfter.inUse - heapBefore.inUse) / 1024 / count, (heapAfter.held - heapBefore.held) / 1024 / count);
    std::printf("  longest GUI-thread task (probe gap): %.1f ms (goal 50)\n", longestMs);
    return 0;
}
