#pragma once
#include "download/ZubDownloader.h"
#include "queue/DownloadQueue.h"
#include "queue/QueueDriver.h"
#include "records/ListFile.h"
#include "service/ZubNetworkResult.h"

#include <QIcon>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FileTableModel;
class QFileDialog;
struct Notification;

namespace Ui {
class ViewController;
}

// The controller of the client's only window: the form, the table, the buttons and their
// shortcuts, the labels, the folder dialog, the window's frame and the update sheet. It shows what
// its DownloadQueue tells it and asks the queue through its public functions. One class, split
// over several source files by concern (ViewController*.cpp). GUI thread only.
class ViewController : public QWidget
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
    // A window on a queue made elsewhere (benchmarks); the options' queue parts are not used.
    ViewController(const Options &options, std::unique_ptr<DownloadQueue> queue, QWidget *parent = nullptr);
    ~ViewController() override;

    // The queue this window shows; lives as long as the window.
    DownloadQueue &queue() const { return *m_queue; }
    // What stopAndQuit finally calls on the GUI thread; QCoreApplication::exit(0) by default.
    void setTerminateHandler(std::function<void()> handler) { m_queue->setTerminateHandler(std::move(handler)); }

    // ---- Queue (ViewControllerDriver.cpp: what the window shows of it)
    void updateStartButton(bool downloading);

    // ---- Status display and save folder (ViewControllerDisplay.cpp)
    void resetStatus();
    void chooseDownloadFolder();
    void applyChosenFolder(int result, QFileDialog *panel);
    void openDownloadFolder();
    FileTableModel *tableModel() const { return m_model; }

    // ---- Window (ViewControllerWindow.cpp)
    // "https://" + web host + "/clients/client_banner.html?torvaneApp=macdownloader".
    static QUrl bannerAddress();
    void loadBanner(const QUrl &address);
    void toggleFullScreenMode();
    // The frame before entering full screen.
    QRect lastWindowFrame() const { return m_lastWindowFrame; }
    void confirmQuit();
    // The minimum size and (on the first show) the size and place kept inside the screen's
    // available area; where the screen is too small for the whole form, the banner gives way.
    // Runs again when the screen or its area changes.
    void fitToScreen(bool firstShow);
    // Only the minimum size and the banner, whenever the form's layout changes; the screen's
    // available area, or an empty one without a screen.
    QRect fitMinimumToScreen();

    // ---- Queue editing (ViewControllerEditing.cpp) and update check (ViewControllerUpdateCheck.cpp)
    void onClickedChangeListPosButton(int tag);
    void onClickedAllSelectButton();
    void onClickedDeleteButton();
    void onClickedDeleteForCompleteButton();
    // Each ends with a refresh of the queue; none runs while downloading (the shortcuts too).
    void moveSelectedRows(int tag);
    void deleteSelectedRows();
    // The row's menu at `position` (the table's viewport; the current row when none is there):
    // 다시 시도 for a failed or paused row while nothing transfers, 폴더 열기 for a placed one,
    // 삭제 as the delete button. It shows as the window's child "rowMenu".
    void showRowMenu(const QPoint &position);
    // Opens the folder in the file manager, or tells that none can.
    static void openFolder(const QString &folder);
    void deleteCompletedRows();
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
    bool event(QEvent *event) override;
    // The table's context menu: the mouse's opens on the row under it, the keyboard's menu key
    // on the current row.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void connectQueue();
    // Fits the window to the screen it is on now, and again when that screen's area changes.
    void followScreen();
    void connectActions();
    void installShortcuts();
    void styleWindow();
    void takeScreenshotIfAsked();
    void onTerminateViewNotification(const Notification &notification);
    void bringForward();

    // What the queue tells (ViewControllerDisplay.cpp, ViewControllerDriver.cpp).
    void showIdleStatus();
    void showQueueStatus(qsizetype currentRow);
    void showProgress(qsizetype row, qint64 bytesPerSecond, qint64 written, qint64 expected);
    void updateTransferStatus(qint64 bytesPerSecond, qint64 written, qint64 expected);
    void showRetryPending(qsizetype row, int secondsLeft, double percent);
    void showWaitingForNetwork(qsizetype row, double percent);
    void showTransferStopped();
    void showPlaced(const List::FileRef &entry);

    std::unique_ptr<Ui::ViewController> ui;
    Options m_options;
    std::unique_ptr<DownloadQueue> m_queue;
    FileTableModel *m_model = nullptr;

    // The start button's two icons, loaded once.
    QIcon m_pauseIcon;
    QIcon m_downloadIcon;

    QRect m_lastWindowFrame;
    // The form's own minimum size and banner height, before any screen made them smaller.
    QSize m_formMinimum;
    int m_formBannerHeight = 0;
    QMetaObject::Connection m_screenArea;

    QPoint m_dragOffset;
    bool m_dragging = false;
    bool m_appeared = false;
};
