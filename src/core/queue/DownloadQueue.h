#pragma once
#include "QueueDriver.h"
#include "QueueDriverView.h"
#include "QueueIndex.h"
#include "download/TransferFailure.h"
#include "download/ZubDownloader.h"
#include "download/ZubDownloaderDelegate.h"
#include "records/ListFile.h"
#include "service/ZubNetworkResult.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class DownloaderTransfers;
class EventLoopQueueClock;
class FolderDisk;
class FolderFilePlacer;
class IntakeSnapshot;
class ServiceAddressSource;
struct Notification;

// The download queue without a window: its entries, their row index, the file-list intake (in
// slices), the QueueDriver with its ports, the download manager (this is its delegate) and the
// hop of the manager's reports to the GUI thread, the removal of entries with their kept state,
// the whole-queue sums and the saved-size writes. A window shows what its signals tell.
//
// Threads: everything runs on the GUI thread except the two ZubDownloaderDelegate calls, which
// arrive on the transfer thread and only queue work to the GUI thread.
class DownloadQueue
    : public QObject
    , public ZubDownloaderDelegate
    , private QueueDriverView
{
    Q_OBJECT

public:
    struct Options
    {
        // Downloader options (tests: a short idle time-out).
        ZubDownloader::Options downloader;
        // Driver options (tests: retries after milliseconds).
        QueueDriver::Options driver;
    };

    struct Sums
    {
        double done = 0;
        double total = 0;
        qsizetype pending = 0; // entries that are not complete
    };

    explicit DownloadQueue(const Options &options, QObject *parent = nullptr);
    ~DownloadQueue() override;

    // Creates the download and resume folders, makes the download manager, clears staged files
    // nobody waits for and listens for purchases handed over. Once, when the window loads.
    void open();

    // The queue, in display order. Entries may be changed in place; then call reload() (or
    // entryChanged for one row) and refresh(false).
    const QList<List::FileRef> &datasources() const { return m_entries; }
    // The manager; null before open().
    ZubDownloader *downloader() const { return m_downloader.get(); }
    // The queue's driver (its signals tell the desktop what the queue does).
    QueueDriver &driver() const { return *m_driver; }

    // Index into datasources of the current entry; -1 when there is none.
    qsizetype currentDonwloadIndex() const;
    // True from the moment a transfer is asked for until the queue learns that it ended.
    bool isDownloading() const;
    bool isQuitting() const;
    // The last row whose entry has this identifier; -1 when there is none. A hash lookup.
    qsizetype rowForIdentifier(const QString &identifier) override;
    // Where the entry's finished file goes: always inside the download folder.
    static QString targetPath(const List::file &entry);
    // The download folder as a folder path ending in "/", never relative.
    static QString downloadFolder();

    // ---- The queue's contents
    // Replaces every entry (the rows are shown afresh, the selection goes).
    void replaceEntries(const QList<List::FileRef> &entries);
    // After entries changed in place or moved: the index and sums are rebuilt, every row reloads.
    void reload();
    // One row's entry changed in place.
    void entryChanged(qsizetype row);
    // The entries in the order `order` gives (QueueEditing's plan).
    void reorder(const QList<qsizetype> &order);
    // Removes the rows (ascending) with their resume state; placed files stay.
    void removeEntries(const QList<qsizetype> &rows);
    // Removes the complete entries; false when there were none.
    bool removeCompleted();

    // ---- Driving
    // Chooses the current entry, shows the status and, with `autoStart`, starts it if nothing runs.
    void refresh(bool autoStart);
    // The start/pause button.
    void startPressed();
    // An address answer for the entry, as if the request out for it had brought it.
    void handleDownloadAddressResult(const std::optional<ZubNetworkResult> &result, const List::FileRef &entry);
    // ZubDownloaderDelegate: transfer thread; both only queue work to the GUI thread.
    void onDownloadProgress(const QString &identifier, qint64 bytesPerSecond, qint64 totalBytesWritten,
                            qint64 totalBytesExpectedToWrite) override;
    void onDownloadStatus(const QString &identifier, const std::optional<QString> &location, const QString &status,
                          const std::optional<TransferFailure> &failure) override;
    // The GUI-thread halves of the two; the delegate's status text becomes a TransferOutcome here.
    void applyProgress(const QString &identifier, qint64 bytesPerSecond, qint64 written, qint64 expected);
    void handleDownloadStatus(const QString &identifier, const std::optional<QString> &location, const QString &status,
                              const std::optional<TransferFailure> &failure = std::nullopt);
    void placeFinishedFile(const QString &identifier, const QString &stagedPath);
    // Pauses the running transfer, waits until its resume data is stored, then ends the program.
    void stopAndQuit();
    // What stopAndQuit finally calls on the GUI thread; QCoreApplication::exit(0) by default.
    void setTerminateHandler(std::function<void()> handler) { m_terminate = std::move(handler); }

    // ---- File-list intake
    void requestFileList(const Notification &notification);
    // Takes the whole list in before it returns.
    void addFileList(const std::optional<QList<List::FileRef>> &records);
    // Takes the list in a slice of about 10 ms at a time, so the window keeps answering through
    // a list of 100,000; the first slice starts the queue. Lists are taken in their order.
    void addFileListInSlices(const std::optional<QList<List::FileRef>> &records);
    void prepareEntry(const List::FileRef &record);
    void prepareEntry(const List::FileRef &record, IntakeSnapshot &snapshot);
    void addEntry(const List::FileRef &record);
    // The settings and disk state intake reads once per list.
    IntakeSnapshot intakeSnapshot() const;

    // ---- Sums and saved sizes
    // Complete and saved bytes of the whole queue, cached until an entry changes.
    Sums sums();
    // The entry's saved size as set (read from memory: no file access).
    std::optional<QString> savedSize(const QString &identifier) const;
    double savedSizeOf(const QString &identifier) const;

signals:
    // What the window shows.
    void idleStatusShown();
    // The status of the queue with this current row (-1: none).
    void queueStatusShown(qsizetype currentRow);
    void rowsAppended(qsizetype firstRow);
    // Every row is to be shown afresh.
    void entriesReset();
    void rowChanged(qsizetype row);
    void downloadingShown(bool downloading);
    void retryPendingShown(qsizetype row, int secondsLeft, double percent);
    void networkWaitShown(qsizetype row, double percent);
    void transferStoppedShown();
    // The entry's finished file was placed or could not be; its saved size is gone.
    void placedShown(const List::FileRef &entry);
    // A progress report of the current transfer, on the GUI thread, for the entry in `row`.
    void progressShown(qsizetype row, qint64 bytesPerSecond, qint64 written, qint64 expected);
    // A file list brought entries: the window comes forward.
    void entriesArrived();
    // The program is ending: nothing may be used any more.
    void quitBegan();

    // After a status report was handled (tests and stopAndQuit wait on it).
    void downloadStatusHandled(const QString &identifier, const QString &status);
    // After a progress report was shown.
    void progressApplied(const QString &identifier);
    // An address request went out for the entry.
    void downloadAddressRequested(const QString &identifier);
    // A file-list request went out.
    void fileListRequested(const QString &vmIdx, const QString &vvIdx);
    // A file-list answer was taken in; `appended` records joined the queue.
    void fileListHandled(qsizetype appended);

private:
    // QueueDriverView: what the driver shows and asks.
    QString targetPathOf(const List::file &entry) override;
    QString downloadFolderPath() override;
    qint64 savedBytes(const QString &identifier) override;
    void showRetryPending(qsizetype row, int secondsLeft) override;
    void showWaitingForNetwork(qsizetype row) override;
    void showTransferStopped() override;
    void showIdleStatus() override;
    void showQueueStatus(qsizetype currentRow) override;
    void showAppendedRows(qsizetype firstRow) override;
    void showDownloading(bool downloading) override;
    void showRow(qsizetype row) override;
    void showPlaced(const List::FileRef &entry, bool placed) override;
    void alert(const QString &message, const QString &informative) override;
    void fileAlert(const QString &message, const QString &informative, const QString &fileLine) override;
    void addressRequested(const QString &identifier) override;
    void reportHandled(const QString &identifier, TransferOutcome outcome) override;
    void quitStarted() override;
    void terminate() override;

    void invalidateSums() { m_sumsValid = false; }
    QVariantMap savedSizeMap() const;
    // The entry's resume-data file, size entry and the session's partial.
    // `savedSizes`: the size map as read once for a whole command.
    void removeResumeState(qsizetype row, const QVariantMap &savedSizes);
    void discardResumeState(const QString &identifier);

    struct PendingFileList
    {
        QList<List::FileRef> records;
        qsizetype next = 0;
        qsizetype appended = 0;
    };
    void enqueueFileList(const std::optional<QList<List::FileRef>> &records);
    void continueIntake(qint64 budgetMs);

    Options m_options;
    QList<List::FileRef> m_entries;
    QueueIndex m_index;
    // Set by open(); goes first on destruction so no delegate call reaches a half-destroyed queue.
    std::unique_ptr<ZubDownloader> m_downloader;
    // The driver's ports, then the driver: it is destroyed first.
    std::unique_ptr<ServiceAddressSource> m_addressSource;
    std::unique_ptr<DownloaderTransfers> m_transfers;
    std::unique_ptr<FolderFilePlacer> m_placer;
    std::unique_ptr<EventLoopQueueClock> m_clock;
    std::unique_ptr<FolderDisk> m_disk;
    std::unique_ptr<QueueDriver> m_driver;

    // File lists not yet wholly taken in, oldest first.
    QList<PendingFileList> m_pendingLists;
    std::unique_ptr<IntakeSnapshot> m_intakeSnapshot;
    bool m_intakeScheduled = false;

    // Removed entries whose paused transfer has not reported yet: their resume data is written
    // on the transfer thread until the report, so it is removed again once the report is handled.
    QSet<QString> m_removedWhileReporting;

    // Cached sums; a progress report must not walk 10,000 entries.
    Sums m_sums;
    bool m_sumsValid = false;
    std::function<void()> m_terminate;
};
