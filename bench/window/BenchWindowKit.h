#pragma once
#include "display/AlertPresenter.h"
#include "records/ListFile.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <vector>

// Shared pieces of the window benchmarks.
namespace BenchWindowKit {

// Swallows alerts while it lives: a benchmark must never wait on a modal box.
class SilentAlerts : public AlertPresenter
{
public:
    SilentAlerts();
    ~SilentAlerts() override;
    SilentAlerts(const SilentAlerts &) = delete;
    SilentAlerts &operator=(const SilentAlerts &) = delete;
    void present(const QString &, const QString &) override {}
};

// Before the application is made: offscreen, unless QT_QPA_PLATFORM asks for a display.
void preferOffscreen();

// Address and banner requests go to ports on 127.0.0.1 that nobody listens on: they fail at
// once, as without a network.
void useClosedHosts();

// `count` file-list records as the service sends them (before intake prepares them).
QList<List::FileRef> records(int count);

struct Stats
{
    double median = 0;
    double p95 = 0;
    double max = 0;
};

inline Stats stats(std::vector<double> samples)
{
    Stats s;
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    s.median = samples[samples.size() / 2];
    s.p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    s.max = samples.back();
    return s;
}

} // namespace BenchWindowKit
