#pragma once
#include "DownloadSession.h"
#include "PartialStore.h"

#include <memory>
#include <vector>

class CurlEngine;
class CurlDownloadTask;

// The worker-side half of a download session: the delegate, the tasks that have not completed,
// and the work folder. Apart from the constant parts it is touched on the worker thread only.
class SessionWorkerState
{
public:
    SessionWorkerState(CurlEngine &engine, const DownloadSessionConfiguration &configuration,
                       DownloadSessionDelegate *delegate);

    CurlEngine &engine() const { return m_engine; }
    const PartialStore &store() const { return m_store; }
    int idleTimeoutSeconds() const { return m_idleTimeoutSeconds; }
    const TransferBounds &bounds() const { return m_bounds; }

    // Worker thread.
    DownloadSessionDelegate *delegate() const { return m_delegate; }
    bool isDetached() const { return m_detached; }
    void addTask(std::shared_ptr<CurlDownloadTask> task);
    void removeTask(const CurlDownloadTask *task);
    std::vector<std::shared_ptr<DownloadTask>> tasks() const;
    // The session is going: no delegate call from now on; running tasks stop and keep their
    // partial files. Inside a delegate call (re-entered on the worker) the stopping is queued.
    void detach(bool deferStopping);

private:
    CurlEngine &m_engine;
    const PartialStore m_store;
    const int m_idleTimeoutSeconds;
    const TransferBounds m_bounds;
    DownloadSessionDelegate *m_delegate;
    bool m_detached = false;
    std::vector<std::shared_ptr<CurlDownloadTask>> m_tasks;
};
