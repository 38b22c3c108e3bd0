#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

class DevService;

// Shared pieces of the benchmarks that run against the simulated service.
namespace BenchServiceKit {

// A purchase of the catalogue (vm_idx "1001") holding these file records.
QJsonObject purchase(const QString &vvIdx, const QString &title, const QJsonArray &files);

// Starts the service on a catalogue of these purchases and points this process (and what it
// starts) at it; says why on standard error when it does not start.
bool start(DevService &service, const QJsonArray &purchases);

struct CurlRun
{
    double seconds = -1; // start to exit; negative when curl failed or did not end in time
    QByteArray output;   // its standard output
};

// The peer measured beside the client: curl trusting the service's certificate, with
// `arguments` and, when `config` is given, the options written in it (one connection for all
// the addresses a config names).
CurlRun runCurl(const DevService &service, const QStringList &arguments, const QString &config = {},
                const QString &configPath = {});

double median(std::vector<double> samples);

} // namespace BenchServiceKit
