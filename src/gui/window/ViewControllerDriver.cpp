// The download queue's driver: the current entry, start and pause, the download-address
// exchange, the manager's reports and the placing of finished files.
#include "FileTableModel.h"
#include "SavedSizeWriter.h"
#include <QLabel>
#include <QWebEngineView>

#include "ViewController.h"
#include "ui_ViewController.h"
#include "DownloadTarget.h"
#include "WholeNumber.h"

#include "controls/ZubButton.h"
#include "display/Alerts.h"
#include "display/DisplayFormats.h"
#include "download/FileMover.h"
#include "download/ResumeStore.h"
#include "platform/LineOutput.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

namespace {

// How long stopAndQuit waits at least, and at most for a pause report that is late.
constexpr int quitPauseMs = 2000;
constexpr int quitPauseLimitMs = 12000;

QColor startIdleColor()
{
    return QColor::fromRgbF(0.0f, 0.7803921568627451f, 0.23529411764705882f, 1.0f);
}

// A download address from the service may only be fetched over the web: a file: or other
// address would make the engine read or reach something the service has no business with.
bool isUsableDownloadAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || scheme == u"http";
}

} // namespace

qsizetype ViewController::rowForIdentifier(const QString &identifier)
{
    return m_index.lastRow(datasources, identifier);
}

std::optional<QString> ViewController::savedSize(const QString &identifier) const
{
    if (m_savedSizes) {
        if (const std::optional<std::optional<QString>> pending = m_savedSizes->pending(identifier))
            return *pending;
    }
    return ZubDownloader::savedResumeFileSize(identifier);
}

QVariantMap ViewController::savedSizeMap() const
{
    QVariantMap map = UserDefaults::standard().mapValue(ResumeStore::sizeMapKey());
    if (m_savedSizes)
        m_savedSizes->overlay(map);
    return map;
}

double ViewController::savedSizeOf(const QString &identifier) const
{
    const std::optional<QString> saved = savedSize(identifier);
    return saved ? WholeNumber::toDoubleOrZero(*saved) : 0.0;
}

void ViewController::refreshStatus(bool autoStart)
{
    invalidateSums();
    if (datasources.isEmpty()) {
        resetStatus();
        return;
    }
    currentDonwloadIndex = -1;
    qsizetype pendingCount = 0;
    double doneBytes = 0;
    double totalBytes = 0;
    for (qsizetype i = 0; i < datasources.size(); ++i) {
        const List::file &entry = *datasources[i];
        if (entry.stats == statsComplete()) {
            doneBytes += entry.size;
        } else {
            ++pendingCount;
            if (currentDonwloadIndex < 0) {
                currentDonwloadIndex = i;
                if (entry.stats == statsPaused())
                    doneBytes += savedSizeOf(entry.file_name);
            }
        }
        totalBytes += entry.size;
    }
    showQueueStatus(pendingCount, doneBytes, totalBytes);

    if (autoStart && !isDownloading && !m_quitting && currentDonwloadIndex >= 0
        && currentDonwloadIndex < datasources.size()) {
        updateStartButton(true);
        isDownloading = true;
        // A paused transfer still stopping has not stored its resume data: start after it.
        if (isTransferRunning() && m_stopRequested)
            m_startWhenStopped = true;
        else
            requestDownloadAddress(datasources[currentDonwloadIndex]);
    }
}

void ViewController::onClickedDownStartButton()
{
    toggleDownload();
}

void ViewController::toggleDownload()
{
    if (m_quitting || currentDonwloadIndex < 0 || currentDonwloadIndex >= datasources.size())
        return;
    const List::FileRef entry = datasources[currentDonwloadIndex];

    if (isDownloading) {
        if (isTransferRunning()) {
            // The manager reports "pause" later; until then the transfer is still stopping. A
            // second pause of a stopping task could replace its resume data with nothing.
            if (!m_stopRequested && downloader)
                downloader->pauseDownload(m_transferIdentifier);
            m_stopRequested = true;
            m_startWhenStopped = false;
        } else {
            // Paused before the address arrived: the answer, when it comes, starts nothing.
            m_addressRequest.cancelled = true;
        }
        isDownloading = false;
        updateStartButton(false);
        return;
    }

    if (entry->stats == statsComplete()) {
        // refreshStatus sets the flag and the button itself when it finds a next entry.
        refreshStatus(true);
        return;
    }
    if (isTransferRunning() && m_stopRequested) {
        // The paused transfer has not reported yet; its resume data is not stored. Start
        // again once it has, never beside it.
        m_startWhenStopped = true;
    } else {
        requestDownloadAddress(entry);
    }
    isDownloading = true;
    updateStartButton(true);
}

void ViewController::updateStartButton(bool downloading)
{
    if (ZubButton *button = ui->startButton) {
        button->setText(downloading ? QStringLiteral(" 일시정지") : QStringLiteral(" 다운로드"));
        // Every finished file passes through both looks: one icon each, kept, so the picture is
        // not read and rendered again each time.
        QIcon &icon = downloading ? m_pauseIcon : m_downloadIcon;
        if (icon.isNull())
            icon = QIcon(downloading ? QStringLiteral(":/window/pause") : QStringLiteral(":/window/download1"));
        if (button->icon().cacheKey() != icon.cacheKey())
            button->setIcon(icon);
        button->setBgColor(downloading ? QColor(Qt::white) : startIdleColor());
        button->setFgColor(downloading ? QColor(Qt::black) : QColor(Qt::white));
    }
    const bool editable = !downloading;
    for (QPushButton *button : {static_cast<QPushButton *>(ui->changeTopButton),
                                static_cast<QPushButton *>(ui->changeUpButton),
                                static_cast<QPushButton *>(ui->changeDownButton),
                                static_cast<QPushButton *>(ui->changeBottomButton),
                                static_cast<QPushButton *>(ui->selectallButton),
                                static_cast<QPushButton *>(ui->deleteButton),
                                static_cast<QPushButton *>(ui->deletecompleteButton)}) {
        if (button)
            button->setEnabled(editable);
    }
}

void ViewController::markStopped()
{
    QPointer<ViewController> self(this);
    MainQueue::async([self] {
        if (!self)
            return;
        self->updateStartButton(false);
        self->isDownloading = false;
    });
}

void ViewController::requestDownloadAddress(const List::FileRef &entry)
{
    if (!entry)
        return;
    // The same entry's answer is still out (paused, then started again): let it count.
    if (m_addressRequest.token != 0 && m_addressRequest.entry == entry) {
        m_addressRequest.cancelled = false;
        return;
    }
    const quint64 token = m_nextToken++;
    m_addressRequest = AddressRequest{token, entry, false};
    const QVariantMap params{
        {QStringLiteral("vm_idx"), entry->vm_idx},
        {QStringLiteral("vv_idx"), entry->vv_idx},
        {QStringLiteral("vf_idx"), entry->vf_idx},
        {QStringLiteral("play_gubun"), entry->play_gubun},
    };
    QPointer<ViewController> self(this);
    ZubNetwork::request(ZubApiRoutes::url(ZubApiRoute::buyActionMac), params, this,
                        [self, token, entry](const std::optional<ZubNetworkResult> &result) {
                            if (!self || self->m_addressRequest.token != token)
                                return; // superseded by a later request
                            const bool cancelled = self->m_addressRequest.cancelled;
                            self->m_addressRequest = AddressRequest{};
                            if (cancelled || self->m_quitting)
                                return;
                            self->handleDownloadAddressResult(result, entry);
                        });
    emit downloadAddressRequested(entry->file_name);
}

void ViewController::endAddressAttempt()
{
    markStopped();
}

void ViewController::handleDownloadAddressResult(const std::optional<ZubNetworkResult> &result,
                                                 const List::FileRef &entry)
{
    if (!result) {
        Alerts::showAlertLater(QStringLiteral("error"), QStringLiteral("네트워크 연결을 확인하고 다시 시도하세요."));
        endAddressAttempt();
        return;
    }
    const std::optional<QString> message = result->message();
    if (!result->hasCode(QStringLiteral("000"))) {
        Alerts::showAlertLater(QString(), message && !message->isEmpty() ? *message : QString());
        endAddressAttempt();
        return;
    }
    const std::optional<QList<List::FileRef>> records =
        List::file::decodeArray(result->resultData.value(QLatin1String("data")));
    if (!records || records->isEmpty()) {
        if (message)
            Alerts::showAlertLater(QString(), *message);
        endAddressAttempt();
        return;
    }
    const QString addressText = records->first()->vf_url;
    const QUrl address(addressText, QUrl::StrictMode);
    if (!isUsableDownloadAddress(address)) {
        // Ends like a refused request: the entry keeps its code, start retries.
        Alerts::showAlertLater(QStringLiteral("error"), QStringLiteral("다운로드 주소가 올바르지 않습니다."));
        endAddressAttempt();
        return;
    }
    if (downloader) {
        // The manager reads the saved size as the rate's baseline.
        if (m_savedSizes->pending(entry->file_name))
            flushSavedSizes();
        m_transferIdentifier = entry->file_name;
        m_stopRequested = false;
        m_startWhenStopped = false;
        downloader->startDownload(address, entry->file_name);
    }
    const qsizetype row = rowForIdentifier(entry->file_name);
    if (row >= 0 && row < datasources.size()) {
        datasources[row]->stats = statsTransferring();
        invalidateSums();
        QPointer<ViewController> self(this);
        MainQueue::async([self, row] {
            if (self)
                self->refreshRow(row);
        });
    }
}

void ViewController::onDownloadProgress(const QString &identifier, qint64 bytesPerSecond,
                                        qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite)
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
    Q_UNUSED(failure); // the driver decides on it
    // A report for an older task than the one running (it was replaced) must not stop the
    // running one's flag and button.
    const bool current = !isTransferRunning() || identifier == m_transferIdentifier;
    const bool userStopped = current && m_stopRequested;
    const bool startAgain = current && m_startWhenStopped;
    if (current) {
        m_transferIdentifier.clear();
        m_stopRequested = false;
        m_startWhenStopped = false;
        isDownloading = false;
    }

    if (status == ZubDownloader::statusSuccess()) {
        if (location) {
            // A pause that came too late to stop the file still stops the queue after it,
            // unless start was pressed again meanwhile.
            m_holdAfterPlacing = userStopped && !startAgain;
            placeFinishedFile(identifier, *location);
            m_holdAfterPlacing = false;
        }
    } else if (status == ZubDownloader::statusError()) {
        Alerts::showAlertLater(QStringLiteral("error"), QStringLiteral("Download failed!!!"));
        const qsizetype row = rowForIdentifier(identifier);
        if (row >= 0) {
            datasources[row]->stats = statsFailed();
            refreshRow(row);
        }
    } else if (status == ZubDownloader::statusPause()) {
        const qsizetype row = rowForIdentifier(identifier);
        if (row >= 0) {
            datasources[row]->stats = statsPaused();
            refreshRow(row);
        }
    }
    // The button only now: a placed file mostly starts the next at once, and a look flipped
    // to idle and back in one pass repaints all the queue's buttons for nothing.
    if (current)
        updateStartButton(isDownloading);
    invalidateSums();
    emit downloadStatusHandled(identifier, status);

    if (startAgain && !m_quitting && status != ZubDownloader::statusSuccess())
        toggleDownload();
}

QString ViewController::targetFolder(const List::file &entry)
{
    return DownloadTarget::folderPath(downloadFolder(), entry.vv_title);
}

QString ViewController::targetPath(const List::file &entry)
{
    return DownloadTarget::filePath(downloadFolder(), entry.vv_title, entry.vf_title, entry.file_name);
}

void ViewController::placeFinishedFile(const QString &identifier, const QString &stagedPath)
{
    const qsizetype row = rowForIdentifier(identifier);
    if (row < 0 || row >= datasources.size())
        return;
    const List::FileRef entry = datasources[row];
    const QString target = targetPath(*entry);

    // The old file at the target is replaced only by the final rename of the move, so it is
    // never lost before the new one is whole.
    QString error;
    bool placed = QDir().mkpath(QFileInfo(target).absolutePath());
    if (!placed)
        error = QStringLiteral("could not create the folder '") + QFileInfo(target).absolutePath() + u'\'';
    if (placed && QFileInfo(target).isDir()) {
        placed = false;
        error = QStringLiteral("a folder is in the way at '") + target + u'\'';
    }
    if (placed)
        placed = FileMover::move(stagedPath, target, FileMover::Existing::Replace, &error);
    if (placed) {
        entry->stats = statsComplete();
    } else {
        LineOutput::printLine(QStringLiteral("Error : ") + error);
        entry->stats = statsFailed();
    }
    m_savedSizes->set(identifier, std::nullopt);

    if (ZubLevelIndicator *bar = ui->progressCurrent)
        bar->setDoubleValue(100.0);
    if (ui->statusCurrent)
        ui->statusCurrent->setText(DisplayFormats::progressText(entry->size, entry->size, 100.0));

    // The rows are the same: every row shows its entry again, the selection stays.
    invalidateSums();
    m_model->setSavedSizes(savedSizeMap());
    m_model->refreshAll();
    refreshStatus(!m_holdAfterPlacing);
}

void ViewController::refreshRow(qsizetype row)
{
    invalidateSums();
    if (row < 0 || row >= datasources.size())
        return;
    m_model->setSavedSizes(savedSizeMap());
    m_model->refreshRow(row);
}

void ViewController::waitForStoppedTransfer(const QString &identifier)
{
    QEventLoop loop;
    bool reported = identifier.isEmpty();
    const QMetaObject::Connection connection =
        connect(this, &ViewController::downloadStatusHandled, &loop,
                [&](const QString &reportedIdentifier, const QString &) {
                    if (reportedIdentifier == identifier)
                        reported = true;
                });
    QElapsedTimer elapsed;
    elapsed.start();
    // The two-second pause first; then, if the transfer thread has still not stored the resume
    // data, keep waiting for it a while: ending now would lose it.
    while (elapsed.elapsed() < quitPauseMs || (!reported && elapsed.elapsed() < quitPauseLimitMs)) {
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    disconnect(connection);
}

void ViewController::stopAndQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    setEnabled(false);
    // A transfer that was paused but has not reported yet is waited for too: its resume data
    // is written on the transfer thread and would be lost if the process ended first.
    if (isTransferRunning()) {
        const QString awaited = m_transferIdentifier;
        if (!m_stopRequested && downloader)
            downloader->pauseDownload(awaited);
        m_stopRequested = true;
        m_startWhenStopped = false;
        waitForStoppedTransfer(awaited);
    } else if (isDownloading) {
        m_addressRequest.cancelled = true;
        waitForStoppedTransfer(QString());
    }
    flushSavedSizes();
    // exit, not quit: quit asks every window to close first, and this window refuses to close
    // by itself (closing asks for confirmation).
    std::function<void()> terminate = m_terminate ? m_terminate : [] { QCoreApplication::exit(0); };
    MainQueue::async(std::move(terminate));
}
