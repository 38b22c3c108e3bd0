// The window's side of the download queue's driver: it forwards the user's and the manager's
// events to QueueDriver and shows what the driver decides (QueueDriverView).
#include "FileTableModel.h"
#include <QLabel>
#include <QWebEngineView>

#include "ViewController.h"
#include "ui_ViewController.h"
#include "download/DownloadTarget.h"
#include "queue/TargetName.h"

#include "controls/ZubButton.h"
#include "display/Alerts.h"
#include "display/DisplayFormats.h"
#include "download/ResumeStore.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "queue/QueueDriver.h"
#include "text/DecimalNumber.h"
#include "display/Texts.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

QColor startIdleColor()
{
    return QColor::fromRgbF(0.0f, 0.7803921568627451f, 0.23529411764705882f, 1.0f);
}

} // namespace

qsizetype ViewController::currentDonwloadIndex() const
{
    return m_driver->currentIndex();
}

bool ViewController::isDownloading() const
{
    return m_driver->isDownloading();
}

qsizetype ViewController::rowForIdentifier(const QString &identifier)
{
    return m_index.lastRow(datasources, identifier);
}

std::optional<QString> ViewController::savedSize(const QString &identifier) const
{
    return ZubDownloader::savedResumeFileSize(identifier);
}

QVariantMap ViewController::savedSizeMap() const
{
    return UserDefaults::standard().textMap(ResumeStore::sizeMapKey());
}

double ViewController::savedSizeOf(const QString &identifier) const
{
    const std::optional<QString> saved = savedSize(identifier);
    return saved ? DecimalNumber::toDoubleOrZero(*saved) : 0.0;
}

void ViewController::refreshStatus(bool autoStart)
{
    invalidateSums();
    m_driver->refresh(autoStart);
}

void ViewController::onClickedDownStartButton()
{
    toggleDownload();
}

void ViewController::toggleDownload()
{
    m_driver->startPressed();
}

void ViewController::updateStartButton(bool downloading)
{
    if (ZubButton *button = ui->startButton) {
        button->setText(downloading ? Texts::startButtonPause() : Texts::startButtonDownload());
        // Every finished file passes through both looks: one icon each, kept, so the picture is
        // not read and rendered again each time.
        QIcon &icon = downloading ? m_pauseIcon : m_downloadIcon;
        if (icon.isNull())
            icon = QIcon(downloading ? u":/window/pause"_s : u":/window/download1"_s);
        if (button->icon().cacheKey() != icon.cacheKey())
            button->setIcon(icon);
        button->setBgColor(downloading ? QColor(Qt::white) : startIdleColor());
        button->setFgColor(downloading ? QColor(Qt::black) : QColor(Qt::white));
        button->setHighlightColor(downloading ? QColor(224, 224, 224) : QColor(0, 159, 48));
    }
    const bool editable = !downloading;
    for (QPushButton *button :
         {static_cast<QPushButton *>(ui->changeTopButton), static_cast<QPushButton *>(ui->changeUpButton),
          static_cast<QPushButton *>(ui->changeDownButton), static_cast<QPushButton *>(ui->changeBottomButton),
          static_cast<QPushButton *>(ui->selectallButton), static_cast<QPushButton *>(ui->deleteButton),
          static_cast<QPushButton *>(ui->deletecompleteButton)}) {
        if (button)
            button->setEnabled(editable);
    }
}

void ViewController::handleDownloadAddressResult(const std::optional<ZubNetworkResult> &result,
                                                 const List::FileRef &entry)
{
    m_driver->addressAnswered(entry, result);
}

void ViewController::onDownloadProgress(const QString &identifier, qint64 bytesPerSecond, qint64 totalBytesWritten,
                                        qint64 totalBytesExpectedToWrite)
{
    // Transfer thread: only hand the values over.
    QPointer<ViewController> self(this);
    MainQueue::async([self, identifier, bytesPerSecond, totalBytesWritten, totalBytesExpectedToWrite] {
        if (self)
            self->applyProgress(identifier, bytesPerSecond, totalBytesWritten, totalBytesExpectedToWrite);
    });
}

void ViewController::onDownloadStatus(const QString &identifier, const std::optional<QString> &location,
                                      const QString &status, const std::optional<TransferFailure> &failure)
{
    // Transfer thread: the queue, the codes and the widgets are the GUI thread's.
    QPointer<ViewController> self(this);
    MainQueue::async([self, identifier, location, status, failure] {
        if (self)
            self->handleDownloadStatus(identifier, location, status, failure);
    });
}

void ViewController::handleDownloadStatus(const QString &identifier, const std::optional<QString> &location,
                                          const QString &status, const std::optional<TransferFailure> &failure)
{
    m_driver->transferEnded(identifier, location, status, failure);
}

QString ViewController::targetPath(const List::file &entry)
{
    return TargetName::withName(
        DownloadTarget::filePath(downloadFolder(), entry.vv_title, entry.vf_title, entry.file_name), entry.target_name);
}

void ViewController::placeFinishedFile(const QString &identifier, const QString &stagedPath)
{
    m_driver->placeFinishedFile(identifier, stagedPath);
}

void ViewController::refreshRow(qsizetype row)
{
    invalidateSums();
    if (row < 0 || row >= datasources.size())
        return;
    m_model->refreshRow(row);
}

void ViewController::stopAndQuit()
{
    m_driver->stopAndQuit();
}

// ---- QueueDriverView

QString ViewController::targetPathOf(const List::file &entry)
{
    return targetPath(entry);
}

QString ViewController::downloadFolderPath()
{
    return downloadFolder();
}

qint64 ViewController::savedBytes(const QString &identifier)
{
    const double saved = savedSizeOf(identifier);
    return saved > 0.0 && saved < 9.2e18 ? qint64(saved) : 0;
}

void ViewController::showRetryPending(qsizetype row, int secondsLeft)
{
    if (row < 0 || row >= datasources.size())
        return;
    const List::file &entry = *datasources[row];
    const double percent = DecimalNumber::percent(savedSizeOf(entry.file_name), entry.size);
    m_model->setLiveStatus(row, Texts::retryPending(secondsLeft), percent);
}

void ViewController::showTransferStopped()
{
    if (ui->statusSpeed)
        ui->statusSpeed->setText(u"- KB/S"_s);
    if (ui->statusRemaintime)
        ui->statusRemaintime->setText(u"00:00:00"_s);
}

void ViewController::showDownloading(bool downloading)
{
    updateStartButton(downloading);
}

void ViewController::showRow(qsizetype row)
{
    refreshRow(row);
}

void ViewController::showPlaced(const List::FileRef &entry, bool)
{
    ZubDownloader::setSavedResumeFileSize(entry->file_name, std::nullopt);
    if (ZubLevelIndicator *bar = ui->progressCurrent)
        bar->setDoubleValue(100.0);
    if (ui->statusCurrent)
        ui->statusCurrent->setText(DisplayFormats::progressText(entry->size, entry->size, 100.0));
    // The rows are the same: every row shows its entry again, the selection stays.
    invalidateSums();
    m_model->refreshAll();
}

void ViewController::alert(const QString &message, const QString &informative)
{
    Alerts::showAlertLater(message, informative);
}

void ViewController::addressRequested(const QString &identifier)
{
    emit downloadAddressRequested(identifier);
}

void ViewController::reportHandled(const QString &identifier, const QString &status)
{
    invalidateSums();
    emit downloadStatusHandled(identifier, status);
}

void ViewController::quitStarted()
{
    setEnabled(false);
}

void ViewController::terminate()
{
    // exit, not quit: quit asks every window to close first, and this window refuses to close
    // by itself (closing asks for confirmation).
    std::function<void()> terminate = m_terminate ? m_terminate : [] { QCoreApplication::exit(0); };
    MainQueue::async(std::move(terminate));
}
