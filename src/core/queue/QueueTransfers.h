#pragma once
#include <QString>
#include <QUrl>

// The download manager as the queue driver uses it. GUI thread only; the manager's reports come
// back through QueueDriver::transferEnded.
class QueueTransfers
{
public:
    virtual ~QueueTransfers() = default;
    // announcedSize: the file list's size of the entry (<= 0: none).
    virtual void startDownload(const QUrl &address, const QString &identifier, qint64 announcedSize) = 0;
    // The manager reports "pause" (or how the transfer ended) later.
    virtual void pauseDownload(const QString &identifier) = 0;
};
