/*
 * Holds shared ownership of a session's tasks until removeTask() or detach() lets go of them;
 * detach() also clears the delegate and abandons each task still listed.
 */
#include "SessionWorkerState.h"

#include "CurlDownloadTask.h"
#include "CurlEngine.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
QString workDirectoryOf(const DownloadSessionConfiguration &configuration)
{
    if (!configuration.workDirectory.isEmpty())
        return configuration.workDirectory;
    return PartialStore::oldLayoutFolder();
}
}

// An idle timeout of 0 or less becomes 60 seconds; 15 stays 15.
SessionWorkerState::SessionWorkerState(CurlEngine &engine, const DownloadSessionConfiguration &configuration,
                                       DownloadSessionDelegate *delegate)
    : m_engine(engine)
    , m_store(workDirectoryOf(configuration))
    , m_idleTimeoutSeconds(configuration.idleTimeoutSeconds > 0 ? configuration.idleTimeoutSeconds : 60)
    , m_bounds(configuration.bounds)
    , m_delegate(delegate)
{
}

void SessionWorkerState::addTask(std::shared_ptr<CurlDownloadTask> task)
{
    // After detach() the list stays empty, so a late task is not kept.
    if (m_detached)
        return;
    m_tasks.push_back(std::move(task));
}

void SessionWorkerState::removeTask(const CurlDownloadTask *task)
{
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                                 [task](const auto &candidate) { return candidate.get() == task; }),
                  m_tasks.end());
}

std::vector<std::shared_ptr<DownloadTask>> SessionWorkerState::tasks() const
{
    return {m_tasks.begin(), m_tasks.end()};
}

void SessionWorkerState::detach(bool deferStopping)
{
    m_delegate = nullptr;
    m_detached = true;
    std::vector<std::shared_ptr<CurlDownloadTask>> tasks;
    // Emptied before the first abandon(), so a removeTask() during the loop finds nothing to erase
    // and cannot upset the iteration.
    tasks.swap(m_tasks);
    for (auto &task : tasks) {
        // The queued lambda's own shared_ptr keeps the task alive past this function; if post()
        // returns false, the task is abandoned right here.
        if (!deferStopping || !m_engine.post([task] { task->abandon(); }))
            task->abandon();
    }
}
