// Intake of a 10,000-record file list: the answer's JSON read and decoded, every record prepared
// (identifier, size, a look for a finished file and for saved bytes) and appended, the table and
// the status refreshed. Goal: under 1 s.
#include "BenchWindowKit.h"

#include "service/ZubNetwork.h"
#include "service/ZubNetworkResult.h"
#include "window/ViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QWebEngineView>

#include <cstdio>

using namespace Qt::StringLiterals;

// The answer is built once, outside the timed part, and each run then feeds the same bytes to a
// new window. An incomplete intake ends the program with 1 before any figure is printed.
int main(int argc, char *argv[])
{
    BenchWindowKit::preferOffscreen();
    BenchWindowKit::useClosedHosts();
    QApplication app(argc, argv);
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement, and
    // alerts would no longer be swallowed during the runs.
    const BenchWindowKit::SilentAlerts alerts;
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int runs = 5;

    QJsonArray data;
    for (const List::FileRef &record : BenchWindowKit::records(count)) {
        data.append(QJsonObject{{u"vm_idx"_s, record->vm_idx},
                                {u"vv_idx"_s, record->vv_idx},
                                {u"vf_idx"_s, record->vf_idx},
                                {u"play_gubun"_s, record->play_gubun},
                                {u"vv_title"_s, record->vv_title},
                                {u"vf_title"_s, record->vf_title},
                                {u"vf_url"_s, record->vf_url},
                                {u"vf_size"_s, record->vf_size},
                                {u"vf_ext"_s, u"bin"_s},
                                {u"drm_yn"_s, u"n"_s}});
    }
    // Serialised to bytes so that the timed part can start with the parsing, as it would for an
    // answer off the network.
    const QByteArray body = QJsonDocument(QJsonObject{{u"code"_s, u"000"_s}, {u"msg"_s, QString()}, {u"data"_s, data}})
                                .toJson(QJsonDocument::Compact);

    std::vector<double> totalMs;
    std::vector<double> addMs;
    for (int run = 0; run < runs; ++run) {
        ViewController::Options options;
        options.loadBanner = false;
        // A new window for each run, so the size check below counts this run's records and not
        // those of earlier ones.
        ViewController window(options);
        window.resize(900, 680);
        window.show();
        // Lets the empty window show itself before the clock starts.
        QCoreApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        const std::optional<ZubNetworkResult> result = ZubNetworkResult::decode(QJsonDocument::fromJson(body).object());
        // Written by the callback through a reference and read after the call, so the handler has
        // to run the callback before it returns.
        qint64 addNs = 0;
        ZubNetwork::handleFileListResult(result, [&](const std::optional<QList<List::FileRef>> &records) {
            // This timer runs inside the outer one, so the addFileList figure is a part of the
            // whole, not an addition to it.
            QElapsedTimer add;
            add.start();
            window.queue().addFileList(records);
            addNs = add.nsecsElapsed();
        });
        QCoreApplication::processEvents(); // the table's layout and first paint
        totalMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        addMs.push_back(double(addNs) / 1e6);
        // Times of an intake that dropped or doubled records would not be comparable, so the run
        // stops here.
        if (window.queue().datasources().size() != count) {
            std::fprintf(stderr, "intake kept %lld of %d records\n", qlonglong(window.queue().datasources().size()),
                         count);
            return 1;
        }
    }
    // With five runs the median is the sorted sample at index 5 / 2 = 2, the third smallest.
    const auto t = BenchWindowKit::stats(totalMs);
    const auto a = BenchWindowKit::stats(addMs);
    std::printf("file-list intake, %d records, %d runs (%.1f MB answer)\n", count, runs, double(body.size()) / 1e6);
    std::printf("  whole answer (JSON, decode, intake, first paint): median %.1f ms  max %.1f ms\n", t.median, t.max);
    std::printf("  addFileList alone:                                median %.1f ms  max %.1f ms\n", a.median, a.max);
    // Above 1 the goal is met: a median of 250 ms prints 4.0x.
    std::printf("  goal 1000 ms / median: %.1fx\n", 1000.0 / t.median);
    return 0;
}
