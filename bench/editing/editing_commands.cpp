// Time of each queue editing command on the real window (offscreen) with a long queue, for
// several selections, and how it grows from 1,000 to 10,000 entries: a command that is linear
// in the queue grows about tenfold, a quadratic one about a hundredfold.
//
//   QT_QPA_PLATFORM=offscreen editing_commands [entries]
#include "controls/ZubWebview.h"
#include "queue/QueueEditing.h"
#include "window/ViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The rows are a function of the queue's length because main applies each selection to both sizes.
// They are zero-based and must lie below count.
struct Selection
{
    const char *name;
    std::function<QList<qsizetype>(qsizetype count)> rows;
};

// Replaces the whole queue, so what an earlier command moved or deleted does not carry over into
// the next measurement.
void fill(ViewController &window, qsizetype count)
{
    QList<List::FileRef> entries;
    entries.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        auto entry = std::make_shared<List::file>();
        entry->file_name = u"entry%1.bin"_s.arg(i);
        entry->vf_title = entry->file_name;
        entry->size = 1000;
        // Every third entry from 0 on is marked "C" and the others get an empty status: 334 of
        // 1,000 entries and 3,334 of 10,000, so the share is about the same at both sizes.
        entry->stats = i % 3 == 0 ? u"C"_s : QString();
        entries.append(entry);
    }
    window.queue().replaceEntries(entries);
    window.queue().refresh(false);
}

// Milliseconds of one command, the queue refilled and the selection made beforehand.
double timeCommand(ViewController &window, qsizetype count, const Selection &selection,
                   const std::function<void(ViewController &)> &command)
{
    fill(window, count);
    window.selectQueueRows(selection.rows(count));
    // Works off the events that the refill and the selection left pending; otherwise the clock
    // would charge their repaint to the command.
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    command(window);
    QCoreApplication::processEvents(); // the table's repaint belongs to the command
    // Nanoseconds to milliseconds with the fraction kept: 2,500,000 ns gives 2.5.
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // No service: the window's update check must not leave the machine.
    qputenv("TORVANE_API_HOST", "127.0.0.1:9");
    qputenv("TORVANE_WEB_HOST", "127.0.0.1:9");
    // Declared before the application and the window, so it is destroyed after them; its
    // destructor removes the directory. The variables set below point into it, which keeps the run
    // away from the user's own settings and downloads.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + u"/cache"_s).toUtf8());
    qputenv("XDG_DOWNLOAD_DIR", (home.path() + u"/Downloads"_s).toUtf8());
    ZubWebview::prepareEnvironment();
    QApplication app(argc, argv);
    const qsizetype large = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10000;
    // The ratio column relies on this factor of ten. The division truncates, so the factor is
    // exact only for multiples of ten: 20000 gives 2000, but 25 gives 2.
    const qsizetype small = large / 10;

    ViewController::Options options;
    options.loadBanner = false;
    ViewController window(options);
    window.resize(900, 620);
    window.show();
    QCoreApplication::processEvents();

    // For a count of 10 these give row 5, then rows 1, 3, 5, 7 and 9, then rows 0 to 9.
    const QList<Selection> selections{
        {"one row", [](qsizetype count) { return QList<qsizetype>{count / 2}; }},
        {"every other row",
         [](qsizetype count) {
             QList<qsizetype> rows;
             // Starting at 1 leaves an unselected row above each selected one, so every selected
             // row has a neighbour to move past.
             for (qsizetype row = 1; row < count; row += 2)
                 rows.append(row);
             return rows;
         }},
        {"all rows",
         [](qsizetype count) {
             QList<qsizetype> rows(count);
             std::iota(rows.begin(), rows.end(), qsizetype(0));
             return rows;
         }},
    };
    // The commands go through the window's click handlers rather than the queue directly, so the
    // time includes what the window itself does on a click.
    const QList<std::pair<const char *, std::function<void(ViewController &)>>> commands{
        {"to the top", [](ViewController &w) { w.onClickedChangeListPosButton(QueueEditing::MoveToTop); }},
        {"up", [](ViewController &w) { w.onClickedChangeListPosButton(QueueEditing::MoveUp); }},
        {"down", [](ViewController &w) { w.onClickedChangeListPosButton(QueueEditing::MoveDown); }},
        {"to the bottom", [](ViewController &w) { w.onClickedChangeListPosButton(QueueEditing::MoveToBottom); }},
        {"delete selected", [](ViewController &w) { w.onClickedDeleteButton(); }},
        {"delete completed", [](ViewController &w) { w.onClickedDeleteForCompleteButton(); }},
    };

    std::printf("%-17s %-16s %12s %12s %8s\n", "command", "selection", "ms (small)", "ms (large)", "ratio");
    std::printf("%-17s %-16s %12lld %12lld\n", "", "entries", static_cast<long long>(small),
                static_cast<long long>(large));
    double worst = 0;
    for (const auto &[name, command] : commands) {
        for (const Selection &selection : selections) {
            // Best of three, so a stray pause of the machine does not count.
            double smallMs = 1e300;
            // Far above any measured time, so the first run always replaces it.
            double largeMs = 1e300;
            for (int run = 0; run < 3; ++run) {
                smallMs = std::min(smallMs, timeCommand(window, small, selection, command));
                largeMs = std::min(largeMs, timeCommand(window, large, selection, command));
            }
            // The floor of 0.001 ms keeps a command too quick to measure from causing a division
            // by zero. With 2 ms and 20 ms the ratio is 10.0, which points to linear growth.
            const double ratio = largeMs / std::max(smallMs, 0.001);
            // Takes the best of three at the large size, so the last line reports the slowest pair
            // of command and selection, not the slowest single run.
            worst = std::max(worst, largeMs);
            std::printf("%-17s %-16s %12.2f %12.2f %8.1f\n", name, selection.name, smallMs, largeMs, ratio);
        }
    }
    std::printf("slowest command with %lld entries: %.2f ms\n", static_cast<long long>(large), worst);
    return 0;
}
