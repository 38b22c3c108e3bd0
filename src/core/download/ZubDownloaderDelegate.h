#pragma once
#include "TransferFailure.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// Receiver of a download manager's reports. Both calls arrive on the transfer thread, never on
// the GUI thread: an implementation that touches widgets or the queue must move to the GUI
// thread itself (MainQueue::async) before it does.
class ZubDownloaderDelegate
{
public:
    virtual ~ZubDownloaderDelegate() = default;

    // At most one report every half second; bytesPerSecond is the average since the current
    // start or resume.
    virtual void onDownloadProgress(const QString &identifier, qint64 bytesPerSecond, qint64 totalBytesWritten,
                                    qint64 totalBytesExpectedToWrite) = 0;

    // The end of a transfer attempt. status is "success" (location = path of the staged file),
    // "error", "pause" (resume data stored) or empty (failed, nothing to resume). location is set
    // for "success" only; failure says why for every other status.
    virtual void onDownloadStatus(const QString &identifier, const std::optional<QString> &location,
                                  const QString &status, const std::optional<TransferFailure> &failure) = 0;
};
