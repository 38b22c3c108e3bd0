// Where the time of one file goes in the window: the address request's round trip, the
// transfer (address handed to the manager until its report reaches the GUI thread) and the
// window's own step from a file's status report (as it leaves the transfer thread) to the next
// address request, which goes out while the window is still placing the file. In process,
// against the simulated service, 200 files of 1 MiB.
#include "BenchServiceKit.h"
#include "BenchWindowKit.h"
#include "DevService.h"

#include "download/ZubDownloader.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"
#include "shell/AppShell.h"
#include "window/ViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QWebEngineView>

#include <cstdio>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Notes when each status report leaves the transfer thread, before the queue hands it on.
class TimedQueue final : public DownloadQueue
{
public:
    TimedQueue(const Options &options, const QElapsedTimer &clock)
        : DownloadQueue(options)
        , m_clock(clock)
    {
    }

    void onDownloadStatus(const QString &identifier, const std::optional<QString> &location, const QString &status,
                          const std::optional<TransferFailure> &failure) override
    {
        {
            std::lock_guard lock(mutex);
            sent.push_back(double(m_clock.nsecsElapsed()) / 1e6);
        }
        DownloadQueue::onDownloadStatus(identifier, location, status, failure);
    }

    std::mutex mutex;
    std::vector<double> sent; // guarded by mutex

private:
    const QElapsedTimer &m_clock;
};
}

int main(int argc, char *argv[])
{
    BenchWindowKit::preferOffscreen();
    QApplication app(argc, argv);
    const BenchWindowKit::SilentAlerts alerts;
    constexpr int count = 200;

    QJsonArray files;
    for (int i = 0; i < count; ++i)
        files.append(QJsonObject{{u"vf_idx"_s, QString::number(5000 + i)},
                                 {u"name"_s, u"phase-%1.bin"_s.arg(i)},
                                 {u"size"_s, 1 << 20},
                                 {u"seed"_s, 9000 + i}});
    DevService service;
    if (!BenchServiceKit::start(service, QJsonArray{BenchServiceKit::purchase(u"2002"_s, u"phases"_s, files)}))
        return 1;

    QElapsedTimer clock;
    clock.start();
    ViewController::Options options;
    options.loadBanner = false;
    auto timed = std::make_unique<TimedQueue>(DownloadQueue::Options{options.downloader, options.driver}, clock);
    TimedQueue &queue = *timed;
    ViewController window(options, std::move(timed));
    window.show();

    std::vector<double> asked, answered, reported;
    QObject::connect(&window.queue(), &DownloadQueue::downloadAddressRequested, &window,
                     [&](const QString &) { asked.push_back(double(clock.nsecsElapsed()) / 1e6); });
    QObject::connect(&window.queue(), &DownloadQueue::downloadStatusHandled, &window,
                     [&](const QString &, const QString &) {
                         reported.push_back(double(clock.nsecsElapsed()) / 1e6);
                         service.clearRequests();
                     });
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {},
                                             {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"2002"_s}});
    while (reported.size() < count && clock.elapsed() < 300000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // the address answer: the entry turns "I"
        for (const List::FileRef &e : std::as_const(window.queue().datasources()))
            Q_UNUSED(e);
    }
    std::vector<double> sent;
    {
        std::lock_guard lock(queue.mutex);
        sent = queue.sent;
    }
    // File i's report comes before request i + 1; the window's handling of it ends after that
    // request went out (the placing starts the next file).
    double perFile = 0, step = 0, rest = 0;
    int n = 0;
    for (size_t i = 1; i < reported.size() && i < asked.size() && i - 1 < sent.size(); ++i) {
        perFile += asked[i] - asked[i - 1];
        step += asked[i] - sent[i - 1];
        rest += reported[i - 1] - asked[i];
        ++n;
    }
    if (n == 0)
        return 1;
    std::printf("%zu files in %.2f s: %.1f ms per file\n", reported.size(), clock.elapsed() / 1000.0, perFile / n);
    std::printf("  report sent to next request: %.3f ms; the window's handling of the report then ends %.3f ms "
                "after that request\n",
                step / n, rest / n);
    // The API's round trip alone, the same way the window asks.
    QElapsedTimer api;
    api.start();
    int answers = 0;
    std::function<void()> ask = [&] {
        ZubNetwork::request(ZubApiRoutes::url(ZubApiRoute::buyActionMac),
                            QVariantMap{{u"vm_idx"_s, u"1001"_s},
                                        {u"vv_idx"_s, u"2002"_s},
                                        {u"vf_idx"_s, u"5000"_s},
                                        {u"play_gubun"_s, u"1"_s}},
                            &window, [&](const std::optional<ZubNetworkResult> &) {
                                if (++answers < 50)
                                    ask();
                            });
    };
    ask();
    while (answers < 50 && api.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        service.clearRequests();
    }
    std::printf("address request round trip: %.1f ms\n", double(api.elapsed()) / answers);

    // The manager alone: one file after the other, straight from the service's addresses.
    struct Chain : ZubDownloaderDelegate
    {
        std::function<void(const QString &)> next;
        void onDownloadProgress(const QString &, qint64, qint64, qint64) override {}
        void onDownloadStatus(const QString &identifier, const std::optional<QString> &location, const QString &,
                              const std::optional<TransferFailure> &) override
        {
            if (location)
                QFile::remove(*location);
            MainQueue::async([this, identifier] { next(identifier); });
        }
    } chain;
    ZubDownloader manager(&chain);
    int done = 0;
    QElapsedTimer alone;
    chain.next = [&](const QString &) {
        if (++done >= count)
            return;
        manager.startDownload(service.fileUrl(u"phase-%1.bin"_s.arg(done)), u"alone-%1"_s.arg(done));
    };
    alone.start();
    manager.startDownload(service.fileUrl(u"phase-0.bin"_s), u"alone-0"_s);
    while (done < count && alone.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        service.clearRequests();
    }
    std::printf("manager alone: %.1f ms per file\n", double(alone.elapsed()) / done);
    return 0;
}
