/*
 * Keeps the worker-thread side of a download session. The constructor settles the work folder and
 * the idle time-out, replacing a time-out of zero or less with 60 seconds. Tasks then join and
 * leave one shared list until detach() empties it, after which addTask() drops what it is given.
 */
#include "DownloadSessionCore.h"

#include "CurlDownloadTask.h"
#include "CurlEngine.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {
QString workDirectoryOf(const DownloadSessionConfiguration &configuration)
{
    if (!configuration.workDirectory.isEmpty())
        return configuration.workDirectory;
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/partial"_s;
}
}

DownloadSessionCore::DownloadSessionCore(CurlEngine &engine, const DownloadSessionConfiguration &configuration,
                                         DownloadSessionDelegate *delegate)
    : engine_(engine)
    , store_(workDirectoryOf(configuration))
    , idleTimeoutSeconds_(configuration.idleTimeoutSeconds > 0 ? configuration.idleTimeoutSeconds : 60)
    , delegate_(delegate)
{
}

void DownloadSessionCore::addTask(std::shared_ptr<CurlDownloadTask> task)
{
    if (detached_)
        return;
    tasks_.push_back(std::move(task));
}

void DownloadSessionCore::removeTask(const CurlDownloadTask *task)
{
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                                [task](const auto &candidate) { return candidate.get() == task; }),
                 tasks_.end());
}

std::vector<std::shared_ptr<DownloadTask>> DownloadSessionCore::tasks() const
{
    return {tasks_.begin(), tasks_.end()};
}

void DownloadSessionCore::detach(bool deferStopping)
{
    delegate_ = nullptr;
    detached_ = true;
    // The list is swapped out before any task is stopped, so a removeTask() arriving during the
    // loop works on the emptied member and cannot invalidate the iteration.
    std::vector<std::shared_ptr<CurlDownloadTask>> tasks;
    tasks.swap(tasks_);
    for (auto &task : tasks) {
        // The queued lambda holds its own shared_ptr, which keeps the task alive until it runs.
        // When post() refuses the work, the task is stopped right here.
        if (!deferStopping || !engine_.post([task] { task->abandon(); }))
            task->abandon();
    }
}
