/*
 * Stores a manager's progress and status reports and lets a test wait for them. The callbacks
 * append under m_mutex and the readers return copies taken under the same mutex, so a returned
 * list stays valid while more reports arrive. The wait methods scan the lists from inside
 * QTest::qWaitFor, which runs the event loop until there is a match or the time is up.
 */
#include "RecordingDelegate.h"

#include <QTest>

void RecordingDelegate::onDownloadProgress(const QString &identifier, qint64 bytesPerSecond, qint64 totalBytesWritten,
                                           qint64 totalBytesExpectedToWrite)
{
    std::lock_guard lock(m_mutex);
    m_progress.append({identifier, bytesPerSecond, totalBytesWritten, totalBytesExpectedToWrite});
}

void RecordingDelegate::onDownloadStatus(const QString &identifier, const std::optional<QString> &location,
                                         const QString &status, const std::optional<TransferFailure> &failure)
{
    std::lock_guard lock(m_mutex);
    m_statuses.append({identifier, location, status, failure});
}

QList<RecordingDelegate::Progress> RecordingDelegate::progress() const
{
    std::lock_guard lock(m_mutex);
    return m_progress;
}

QList<RecordingDelegate::Status> RecordingDelegate::statuses() const
{
    std::lock_guard lock(m_mutex);
    return m_statuses;
}

std::optional<RecordingDelegate::Status> RecordingDelegate::waitForStatus(const QString &identifier,
                                                                          int timeoutMs) const
{
    std::optional<Status> found;
    (void)QTest::qWaitFor(
        [&] {
            // Held for one scan only; between polls the transfer thread can append.
            std::lock_guard lock(m_mutex);
            for (const Status &s : m_statuses) {
                if (s.identifier == identifier) {
                    // The oldest match wins. To wait for a second status of the same identifier,
                    // call clear() first, or the earlier one comes back at once.
                    found = s;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool RecordingDelegate::waitForProgress(const QString &identifier, qint64 written, int timeoutMs) const
{
    return QTest::qWaitFor(
        [&] {
            std::lock_guard lock(m_mutex);
            for (const Progress &p : m_progress) {
                if (p.identifier == identifier && p.written >= written)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

void RecordingDelegate::clear()
{
    std::lock_guard lock(m_mutex);
    m_progress.clear();
    m_statuses.clear();
}
