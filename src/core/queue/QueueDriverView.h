#pragma once
#include "download/TransferOutcome.h"
#include "records/ListFile.h"

#include <QString>

// What the queue driver shows and asks of its window. The window implements it; the driver's
// table tests use a recording fake. GUI thread only.
class QueueDriverView
{
public:
    virtual ~QueueDriverView() = default;

    // The last row whose entry has this identifier; -1 when there is none.
    virtual qsizetype rowForIdentifier(const QString &identifier) = 0;
    // Where the entry's finished file goes.
    virtual QString targetPathOf(const List::file &entry) = 0;
    // The download folder, ending in "/".
    virtual QString downloadFolderPath() = 0;
    // Bytes of the entry already on disk (its saved size); 0 when none.
    virtual qint64 savedBytes(const QString &identifier) = 0;

    // The labels and bars of an empty queue.
    virtual void showIdleStatus() = 0;
    // The status of the queue with this current row (-1: none).
    virtual void showQueueStatus(qsizetype currentRow) = 0;
    // Rows from `firstRow` on were appended.
    virtual void showAppendedRows(qsizetype firstRow) = 0;
    // The start button's look and whether the queue may be edited.
    virtual void showDownloading(bool downloading) = 0;
    // The row's entry changed.
    virtual void showRow(qsizetype row) = 0;
    // The row's entry is retried in `secondsLeft` seconds.
    virtual void showRetryPending(qsizetype row, int secondsLeft) = 0;
    // The row's entry waits for the network to come back.
    virtual void showWaitingForNetwork(qsizetype row) = 0;
    // Nothing transfers now: speed and remaining time show their idle texts.
    virtual void showTransferStopped() = 0;
    // The entry's finished file was placed (`placed`) or could not be; its saved bytes are gone.
    virtual void showPlaced(const List::FileRef &entry, bool placed) = 0;
    // One alert with an "OK" button, shown later.
    virtual void alert(const QString &message, const QString &informative) = 0;
    // An alert about one file's transfer: `fileLine` names the file and why. Later ones join it
    // while it is shown.
    virtual void fileAlert(const QString &message, const QString &informative, const QString &fileLine) = 0;

    virtual void addressRequested(const QString &identifier) = 0;
    // A status report has been handled completely.
    virtual void reportHandled(const QString &identifier, TransferOutcome outcome) = 0;

    // The program is ending: nothing may be used any more.
    virtual void quitStarted() = 0;
    // Everything is stored: end the program (later, not inside this call).
    virtual void terminate() = 0;
};
