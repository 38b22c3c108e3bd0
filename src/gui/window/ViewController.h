#pragma once
#include "queue/QueueIndex.h"
#include "download/ZubDownloader.h"
#include "download/TransferFailure.h"
#include "download/ZubDownloaderDelegate.h"
#include "queue/QueueDriver.h"
#include "queue/QueueDriverView.h"
#include "records/ListFile.h"
#include "service/ZubNetworkResult.h"

#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DownloaderTransfers;
class EventLoopQueueClock;
class FileTableModel;
class FolderDisk;
class FolderFilePlacer;
class IntakeSnapshot;
class ServiceAddressSource;
class QFileDialog;
class QTimer;
struct Notification;

namespace Ui {
class ViewController;
}

// The controller of the client's only window: the download queue (driven by its QueueDriver,
// which this window shows), the file-list intake, the status display, the save folder and the
// window's own behaviour. One class, split over several source files by concern
// (ViewController*.cpp).
//
// Threads: everything runs on the GUI thread except the two ZubDownloaderDelegate calls, which
// arrive on the transfer thread and only queue work to the GUI thread. Nothing here may be
// touched from another thread.
class ViewController
    : public QWidget
    , public ZubDownloaderDelegate
    , private QueueDriverView
{
    Q_OBJECT

public:
    struct Options
    {
        // The web banner at the foot of the window (tests without a web page turn it off).
        bool loadBanner = true;
        // Downloader options (tests: a short idle time-out).
        ZubDownloader::Options downloader;
        // Driver options (tests: retries after milliseconds).
        QueueDriver::Options driver;
    };

    explicit ViewController(QWidget *parent = nullptr);
    explicit ViewController(const Options &options, QWidget *parent = nullptr);
    ~ViewController() override;

    // The queue, in display order. After changing it in any other way than addEntry, call
    // reloadTable() (which also refreshes the row index) and then refreshStatus(false).
    QList<List::FileRef> datasources;
    // Set when the view loads; lives as long as the window.
    std::unique_ptr<ZubDownloader> downloader;
    // Index into datasources of the current entry; -1 when there is none.
    qsizetype currentDonwloadIndex() const;
    // True from the moment the window asks for a transfer until it learns that it ended.
    bool isDownloading() const;
    // The queue's driver (its signals tell the desktop what the queue does).
    QueueDriver &driver() const { return *m_driver; }
    // The frame before entering full screen.
    QRect lastWindowFrame;

    // ---- Queue driver (ViewControllerDriver.cpp: the window's side; QueueDriver decides)
    void refreshStatus(bool autoStart);
    void toggleDownload();
    void updateStartButton(bool downloading);
    // An address answer for the entry, as if the request out for it had brought it.
    void handleDownloadAddressResult(const std::optional<ZubNetworkResult> &result, const List::FileRef &entry);
    // ZubDownloaderDelegate: transfer thread; both only queue work to the GUI thread.
    void onDownloadProgress(const QString &identifier, qint64 bytesPerSecond, qint64 totalBytesWritten,
                            qint64 totalBytesExpectedToWrite) override;
    void onDownloadStatus(const QString &identifier, const std::optional<QString> &location, const QString &status,
                          const std::optional<TransferFailure> &failure) override;
    // The GUI-thread half of onDownloadStatus.
    void handleDownloadStatus(const QString &identifier, const std::optional<QString> &location, const QString &status,
                              const std::optional<TransferFailure> &failure = std::nullopt);
    void placeFinishedFile(const QString &identifier, const QString &stagedPath);
    void refreshRow(qsizetype row);
    // Pauses the running transfer, waits until its resume data is stored, then ends the program.
    void stopAndQuit();
    // What stopAndQuit finally calls on the GUI thread; QCoreApplication::exit(0) by default.
    void setTerminateHandler(std::function<void()> handler) { m_terminate = std::move(handler); }

    // The last row whose entry has this identifier; -1 when there is none. A hash lookup.
    qsizetype rowForIdentifier(const QString &identifier) override;
    // Where the entry's finished file goes: always inside the download folder.
    static QString targetPath(const List::file &entry);
    // The download folder as a folder path ending in "/", never relative.
    static QString downloadFolder();

    // ---- File-list intake (ViewControllerIntake.cpp)
    void onChangeViewNotification(const Notification &notification);
    void onTerminateViewNotification(const Notification &notification);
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

    // ---- Status display and save folder (ViewControllerDisplay.cpp)
    void resetStatus();
    void applyProgress(const QString &identifier, qint64 bytesPerSecond, qint64 written, qint64 expected);
    void updateTransferStatus(qint64 bytesPerSecond, qint64 written, qint64 expected);
    void chooseDownloadFolder();
    void applyChosenFolder(int result, QFileDialog *panel);
    void openDownloadFolder();
    // Reloads every row (the cells show their records again) and refreshes the row index.
    // For any change of datasources; the table's selection is cleared.
    void reloadTable();
    FileTableModel *tableModel() const { return m_model; }

    // ---- Window (ViewControllerWindow.cpp)
    void styleWindow();
    // "https://" + web host + "/clients/client_banner.html?torvaneApp=macdownloader".
    static QUrl bannerAddress();
    void loadBanner(const QUrl &address);
    void toggleFullScreenMode();
    void confirmQuit();

    // ---- Queue editing (ViewControllerEditing.cpp) and update check (ViewControllerUpdateCheck.cpp)
    void onClickedChangeListPosButton(int tag);
    void onClickedAllSelectButton();
    void onClickedDeleteButton();
    void onClickedDeleteForCompleteButton();
    // Each ends with refreshStatus(false); none runs while downloading (the shortcuts too).
    void moveSelectedRows(int tag);
    void deleteSelectedRows();
    void deleteCompletedRows();
    // The entry's resume-data file, size entry and the session's partial; placed files stay.
    // `savedSizes`: the size map as read once for a whole command (else it is read now).
    void removeResumeState(qsizetype row, const QVariantMap *savedSizes = nullptr);
    // The selected rows that name queue entries, ascending.
    QList<qsizetype> selectedQueueRows() const;
    void selectQueueRows(QList<qsizetype> rows);

    void startUpdateCheck();
    void handleUpdateCheckResult(const std::optional<ZubNetworkResult> &result);
    void promptUpdate(const std::optional<QString> &version, const std::optional<QString> &address);
    // 1000 is the sheet's first button (the confirm button); any other response changes nothing.
    void applyUpdate(int response, const QString &address);

    // The window's form; the outlets carry the object names of the interface description.
    Ui::ViewController *form() const { return ui.get(); }

signals:
    // After the GUI thread has handled a status report (tests and stopAndQuit wait on it).
    void downloadStatusHandled(const QString &identifier, const QString &status);
    // After the GUI thread has shown a progress report.
    void progressApplied(const QString &identifier);
    // An address request went out for the entry.
    void downloadAddressRequested(const QString &identifier);
    // A file-list request went out.
    void fileListRequested(const QString &vmIdx, const QString &vvIdx);
    // A file-list answer was taken in; `appended` records joined the queue.
    void fileListHandled(qsizetype appended);

public slots:
    void onClickedDownStartButton();
    void onClickedChangeSavePathButton();
    void onClickedOpenSavePathButton();
    void onClickedMinimize();
    void onClickedFullscreen();
    void onClickedTerminateButton();

protected:
    void viewDidLoad();
    void viewDidAppear();
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct QueueSums
    {
        double done = 0;
        double total = 0;
        qsizetype pending = 0; // entries that are not complete
    };

    // QueueDriverView: what the driver shows and asks.
    QString targetPathOf(const List::file &entry) override;
    QString downloadFolderPath() override;
    qint64 savedBytes(const QString &identifier) override;
    void showRetryPending(qsizetype row, int secondsLeft) override;
    void showTransferStopped() override;
    void showIdleStatus() override;
    void showQueueStatus(qsizetype currentRow) override;
    void showAppendedRows(qsizetype firstRow) override;
    void showDownloading(bool downloading) override;
    void showRow(qsizetype row) override;
    void showPlaced(const List::FileRef &entry, bool placed) override;
    void alert(const QString &message, const QString &informative) override;
    void addressRequested(const QString &identifier) override;
    void reportHandled(const QString &identifier, const QString &status) override;
    void quitStarted() override;
    void terminate() override;

    void connectActions();
    void installShortcuts();
    QueueSums transferSums();
    void invalidateSums() { m_sumsValid = false; }
    void takeScreenshotIfAsked();
    // The saved sizes as the window has set them (read from memory: no file access).
    std::optional<QString> savedSize(const QString &identifier) const;
    QVariantMap savedSizeMap() const;
    double savedSizeOf(const QString &identifier) const;

    std::unique_ptr<Ui::ViewController> ui;
    // The driver's ports, then the driver: it is destroyed first.
    std::unique_ptr<ServiceAddressSource> m_addressSource;
    std::unique_ptr<DownloaderTransfers> m_transfers;
    std::unique_ptr<FolderFilePlacer> m_placer;
    std::unique_ptr<EventLoopQueueClock> m_clock;
    std::unique_ptr<FolderDisk> m_disk;
    std::unique_ptr<QueueDriver> m_driver;
    FileTableModel *m_model = nullptr;
    Options m_options;
    QueueIndex m_index;

    // File lists not yet wholly taken in (ViewControllerIntake.cpp), oldest first.
    struct PendingFileList
    {
        QList<List::FileRef> records;
        qsizetype next = 0;
        qsizetype appended = 0;
    };
    void enqueueFileList(const std::optional<QList<List::FileRef>> &records);
    void continueIntake(qint64 budgetMs);
    QList<PendingFileList> m_pendingLists;
    std::unique_ptr<IntakeSnapshot> m_intakeSnapshot;
    bool m_intakeScheduled = false;

    // Cached sums of updateTransferStatus; a progress report must not walk 10,000 entries.
    QueueSums m_sums;
    bool m_sumsValid = false;

    // The start button's two icons, loaded once.
    QIcon m_pauseIcon;
    QIcon m_downloadIcon;

    QPoint m_dragOffset;
    bool m_dragging = false;
    bool m_appeared = false;
    std::function<void()> m_terminate;
};
