/*
 * Collects values in m_pending and lets one thread hand them to m_apply in batches. set() wakes
 * that thread, which moves the whole map into m_writing, writes it without the lock and wakes
 * flush() once nothing new is waiting. Readers look at both maps under m_mutex, so a value stays
 * visible until its batch is finished.
 */
#include "SavedSizeWriter.h"

#include "download/ZubDownloader.h"

SavedSizeWriter::SavedSizeWriter(Apply apply)
    : m_apply(apply ? std::move(apply) : Apply(&ZubDownloader::setSavedResumeFileSize))
    , m_thread([this] { run(); })
{
}

// run() looks for pending values before it looks at m_stopping, so the join lasts until the final
// batch is written.
SavedSizeWriter::~SavedSizeWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SavedSizeWriter::set(const QString &identifier, const std::optional<QString> &size)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.insert(identifier, size);
    }
    m_wake.notify_one();
}

// Must not be called from the apply function: m_busy stays set until that returns, so the wait
// would never end.
void SavedSizeWriter::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_pending.isEmpty() && !m_busy; });
}

void SavedSizeWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_pending.isEmpty(); });
        if (m_pending.isEmpty()) {
            if (m_stopping)
                return;
            continue;
        }
        m_writing = std::exchange(m_pending, {});
        // The loop walks its own copy because the lock is released, while m_writing stays readable
        // for pending() and overlay().
        const QHash<QString, std::optional<QString>> batch = m_writing;
        m_busy = true;
        lock.unlock();
        for (auto it = batch.cbegin(); it != batch.cend(); ++it)
            m_apply(it.key(), it.value());
        lock.lock();
        m_writing.clear();
        m_busy = false;
        if (m_pending.isEmpty())
            m_idle.notify_all();
    }
}

std::optional<std::optional<QString>> SavedSizeWriter::pending(const QString &identifier) const
{
    std::lock_guard lock(m_mutex);
    // The newer map comes first: with 10 being written and 20 set since, the answer is 20.
    if (const auto it = m_pending.constFind(identifier); it != m_pending.cend())
        return it.value();
    if (const auto it = m_writing.constFind(identifier); it != m_writing.cend())
        return it.value();
    return std::nullopt;
}

void SavedSizeWriter::overlay(QVariantMap &sizeMap) const
{
    std::lock_guard lock(m_mutex);
    // The batch being written first: anything set after it is newer.
    for (const auto *values : {&m_writing, &m_pending}) {
        for (auto it = values->cbegin(); it != values->cend(); ++it) {
            if (it.value())
                sizeMap.insert(it.key(), *it.value());
            else
                sizeMap.remove(it.key());
        }
    }
}
