/*
 * Builds the simulated service's catalogue and times curl processes against it. The purchase
 * records go into start, which serialises them as compact JSON and, once the service runs, applies
 * the service's settings to this process's environment, so programs launched afterwards inherit
 * them. runCurl then times one curl process from launch to exit, and median condenses repeated
 * figures into one.
 */
#include "BenchServiceKit.h"

#include "DevService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace BenchServiceKit {

QJsonObject purchase(const QString &vvIdx, const QString &title, const QJsonArray &files)
{
    return {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, vvIdx}, {u"vv_title"_s, title}, {u"files"_s, files}};
}

bool start(DevService &service, const QJsonArray &purchases)
{
    const QByteArray catalog = QJsonDocument(QJsonObject{{u"purchases"_s, purchases}}).toJson(QJsonDocument::Compact);
    if (!service.startWithCatalog(catalog)) {
        std::fprintf(stderr, "the simulated service did not start\n");
        return false;
    }
    service.applyToEnvironment();
    return true;
}

CurlRun runCurl(const DevService &service, const QStringList &arguments, const QString &config,
                const QString &configPath)
{
    CurlRun run;
    QStringList all{u"-s"_s, u"--fail"_s, u"--cacert"_s, service.caFile()};
    all += arguments;
    if (!config.isEmpty()) {
        QFile file(configPath);
        // The file closes, and so flushes, at the end of this block, before curl is launched to
        // read it.
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) <= 0)
            return run;
        all << u"-K"_s << configPath;
    }
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(u"curl"_s, all);
    const bool ended = curl.waitForFinished(600000);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    run.output = curl.readAllStandardOutput();
    if (ended && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0)
        run.seconds = seconds;
    return run;
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // An even count takes the upper middle value: of 1, 2, 4 and 9 this gives 4.
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

} // namespace BenchServiceKit
