#pragma once
#include "download/ZubDownloaderDelegate.h"

#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// Keeps every report of a manager; reports arrive on the transfer thread.
class RecordingDelegate final : public ZubDownloaderDelegate
{
public:
    struct Progress
    {
        QString identifier;
        qint64 bytesPerSecond;
        qint64 written;
        qint64 expected;
    };
    struct Status
    {
        QString identifier;
        std::optional<QString> location;
        QString status;
        std::optional<TransferFailure> failure;
    };

    void onDownloadProgress(const QString &identifier, qint64 bytesPerSecond, qint64 totalBytesWritten,
                            qint64 totalBytesExpectedToWrite) override;
    void onDownloadStatus(const QString &identifier, const std::optional<QString> &location, const QString &status,
                          const std::optional<TransferFailure> &failure) override;

    QList<Progress> progress() const;
    QList<Status> statuses() const;
    // Waits (running the event loop) until a status for the identifier arrived.
    std::optional<Status> waitForStatus(const QString &identifier, int timeoutMs = 20000) const;
    // Waits until a progress report with at least `written` bytes arrived.
    bool waitForProgress(const QString &identifier, qint64 written, int timeoutMs = 20000) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QList<Progress> m_progress;
    QList<Status> m_statuses;
};
