/*
 * Appends each delegate call to one of three lists under a mutex and checks, while doing so, which
 * thread the call came on and whether the task had already completed. The query methods take the
 * same mutex and return copies, so a test can poll while a transfer runs. Tasks are told apart by
 * address alone, so a task must stay alive for as long as its records are looked up.
 */
#include "RecordingDelegate.h"

#include <QFile>

using namespace Qt::StringLiterals;

// The caller must hold m_mutex already. A later problem overwrites an earlier one, so m_problem
// names the last one noticed.
void RecordingDelegate::noteThread(const DownloadTask *task, bool completing)
{
    const auto id = std::this_thread::get_id();
    if (id == m_testThread)
        m_problem = u"delegate called on the test thread"_s;
    if (m_callThread == std::thread::id())
        m_callThread = id;
    else if (m_callThread != id)
        m_problem = u"delegate called on two threads"_s;
    // This search runs before the new completion is stored; the other way round, a first
    // didComplete would find itself and count as a second.
    for (const auto &c : m_completions) {
        if (c.task == task)
            m_problem = completing ? u"second didComplete"_s : u"call after didComplete"_s;
    }
}

void RecordingDelegate::didWriteData(DownloadTask &task, qint64 bytesWritten, qint64 totalBytesWritten,
                                     qint64 totalBytesExpected)
{
    std::lock_guard lock(m_mutex);
    noteThread(&task, false);
    m_progress.push_back({&task, bytesWritten, totalBytesWritten, totalBytesExpected});
}

void RecordingDelegate::didFinishDownloading(DownloadTask &task, const QString &location)
{
    // Read during the call, because the file may be gone once it returns, and before the lock, so
    // that a long read does not hold up a polling test.
    QFile file(location);
    const bool existed = file.open(QIODevice::ReadOnly);
    const QByteArray content = existed ? file.readAll() : QByteArray();
    std::lock_guard lock(m_mutex);
    noteThread(&task, false);
    m_finishes.push_back({&task, location, existed, content});
}

void RecordingDelegate::didComplete(DownloadTask &task, const std::optional<DownloadError> &error)
{
    std::lock_guard lock(m_mutex);
    noteThread(&task, true);
    m_completions.push_back({&task, error});
}

std::vector<RecordingDelegate::Progress> RecordingDelegate::progress(const DownloadTask *task) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Progress> result;
    for (const auto &p : m_progress)
        if (p.task == task)
            result.push_back(p);
    return result;
}

std::optional<RecordingDelegate::Finish> RecordingDelegate::finish(const DownloadTask *task) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &f : m_finishes)
        if (f.task == task)
            return f;
    return std::nullopt;
}

std::optional<RecordingDelegate::Completion> RecordingDelegate::completion(const DownloadTask *task) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &c : m_completions)
        if (c.task == task)
            return c;
    return std::nullopt;
}

int RecordingDelegate::completions(const DownloadTask *task) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto &c : m_completions)
        n += c.task == task ? 1 : 0;
    return n;
}

bool RecordingDelegate::callsWellFormed(QString *why) const
{
    std::lock_guard lock(m_mutex);
    if (why)
        *why = m_problem;
    return m_problem.isEmpty();
}
