// Main-thread time of one progress report with 10,000 queued entries (1,000 of them paused with
// saved sizes, 3,000 complete): the report's own step (labels, bars, the row's two cells, the
// saved size written to the settings file), then with the repaint it causes (the model's
// collected repaints sent at once instead of on its 40 ms timer, and the paint events they post),
// then with the window's frame grabbed as well, in a shown window. Goal: well under 2 ms.
#include "BenchWindowKit.h"
#include "download/ResumeStore.h"

#include "download/ZubDownloader.h"
#include "window/FileTableModel.h"
#include "window/ViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QTextStream>
#include <QWebEngineView>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    BenchWindowKit::preferOffscreen();
    BenchWindowKit::useClosedHosts();
    QApplication app(argc, argv);
    const BenchWindowKit::SilentAlerts alerts;
    const int reports = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const int entries = 10000;

    ViewController::Options options;
    options.loadBanner = false;
    ViewController window(options);
    window.resize(900, 680);
    window.show();
    QList<List::FileRef> records = BenchWindowKit::records(entries);
    for (int i = 1; i < entries; ++i) {
        if (i % 10 == 0) {
            ResumeStore::setSavedSize(u"file-%1.bin"_s.arg(i), QString::number(i * 100));
        }
    }
    window.queue().addFileList(records);
    for (int i = 1; i < entries; ++i) {
        if (i % 10 != 0 && i % 3 == 0)
            window.queue().datasources()[i]->stats = u"C"_s;
    }
    window.queue().datasources()[0]->stats = u"I"_s;
    window.queue().reload();
    window.queue().refresh(false);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    const QString identifier = window.queue().datasources()[0]->file_name;
    const qint64 expected = qint64(window.queue().datasources()[0]->size);
    std::vector<double> stepMs;
    std::vector<double> withPaintMs;
    std::vector<double> withFrameMs;
    QElapsedTimer timer;
    for (int i = 0; i < reports + 50; ++i) {
        const qint64 written = expected * (i % 1000) / 1000;
        timer.start();
        window.queue().applyProgress(identifier, 20 * 1048576, written, expected);
        const qint64 step = timer.nsecsElapsed();
        // Without the flush the row's repaint would wait for the model's timer, outside the
        // timed region.
        window.tableModel()->flushRepaints();
        QCoreApplication::processEvents(); // the row repaint and the label repaints
        const qint64 painted = timer.nsecsElapsed();
        const QPixmap frame = window.grab();
        const qint64 framed = timer.nsecsElapsed();
        if (frame.isNull())
            return 1;
        if (i >= 50) { // warm-up
            stepMs.push_back(double(step) / 1e6);
            withPaintMs.push_back(double(painted) / 1e6);
            withFrameMs.push_back(double(framed) / 1e6);
        }
    }
    const auto s = BenchWindowKit::stats(stepMs);
    const auto p = BenchWindowKit::stats(withPaintMs);
    const auto f = BenchWindowKit::stats(withFrameMs);
    std::printf("progress report, %d queued entries, %d reports\n", entries, reports);
    std::printf("  report step:         median %.3f ms  p95 %.3f ms  max %.3f ms\n", s.median, s.p95, s.max);
    std::printf("  with its repaint:    median %.3f ms  p95 %.3f ms  max %.3f ms\n", p.median, p.p95, p.max);
    std::printf("  and the frame grabbed: median %.3f ms  p95 %.3f ms  max %.3f ms\n", f.median, f.p95, f.max);
    std::printf("  goal 2 ms / median: with its repaint %.1fx; with the frame %.1fx (a grab paints the whole\n"
                "  window, more than one report dirties)\n",
                2.0 / p.median, 2.0 / f.median);
    return 0;
}
