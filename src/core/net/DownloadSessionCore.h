#pragma once
#include "DownloadSession.h"
#include "PartialStore.h"

#include <memory>
#include <vector>

class CurlEngine;
class CurlDownloadTask;

// The worker-side half of a download session: the delegate, the tasks that have not completed,
// and the work folder. Apart from the constant parts it is touched on the worker thread only.
class DownloadSessionCore
{
public:
    DownloadSessionCore(CurlEngine &engine, const DownloadSessionConfiguration &configuration,
                        DownloadSessionDelegate *delegate);

    CurlEngine &engine() const { return engine_; }
    const PartialStore &store() const { return store_; }
    int idleTimeoutSeconds() const { return idleTimeoutSeconds_; }

    // Worker thread.
    DownloadSessionDelegate *delegate() const { return delegate_; }
    bool isDetached() const { return detached_; }
    void addTask(std::shared_ptr<CurlDownloadTask> task);
    void removeTask(const CurlDownloadTask *task);
    std::vector<std::shared_ptr<DownloadTask>> tasks() const;
    // The session is going: no delegate call from now on; running tasks stop and keep their
    // partial files. Inside a delegate call (re-entered on the worker) the stopping is queued.
    void detach(bool deferStopping);

private:
    CurlEngine &engine_;
    const PartialStore store_;
    const int idleTimeoutSeconds_;
    DownloadSessionDelegate *delegate_;
    bool detached_ = false;
    std::vector<std::shared_ptr<CurlDownloadTask>> tasks_;
};
