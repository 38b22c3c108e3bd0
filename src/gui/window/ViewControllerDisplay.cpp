// The status display: labels, bars, the table's rows, and the save folder.
#include "FileTableModel.h"
#include <QLabel>
#include <QWebEngineView>

#include "ViewController.h"
#include "ui_ViewController.h"
#include "text/DecimalNumber.h"

#include "controls/ElidedPathLabel.h"
#include "controls/WindowPalette.h"
#include "controls/ZubLevelIndicator.h"
#include "display/DisplayFormats.h"
#include "download/ResumeStore.h"
#include "platform/UserDefaults.h"
#include "queue/QueueDriver.h"
#include "display/Texts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QUrl>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

void setText(QLabel *label, const QString &text)
{
    if (label)
        label->setText(text);
}

void setPath(ElidedPathLabel *label, const QString &path)
{
    if (label)
        label->setPath(path);
}

void setBar(ZubLevelIndicator *bar, double value)
{
    if (bar)
        bar->setDoubleValue(value);
}

// A byte count for the remaining-time text: never negative, never beyond qint64.
qint64 wholeBytes(double bytes)
{
    if (!(bytes > 0.0))
        return 0;
    if (bytes >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return qint64(bytes);
}

} // namespace

void ViewController::resetStatus()
{
    showIdleStatus();
    invalidateSums();
    if (!datasources.isEmpty())
        refreshStatus(false);
}

void ViewController::showIdleStatus()
{
    setText(ui->statusFilename, QString());
    setText(ui->statusFilecount, u"-/-"_s);
    setText(ui->statusSpeed, u"- KB/S"_s);
    setText(ui->statusRemaintime, u"00:00:00"_s);
    setText(ui->statusCurrent, QString());
    setText(ui->statusAll, QString());
    setBar(ui->progressCurrent, 0.0);
    setBar(ui->progressAll, 0.0);
    setPath(ui->savePathLabel, downloadFolder());
}

void ViewController::showQueueStatus(qsizetype currentRow)
{
    // Every paused entry's saved bytes count, as they do while a transfer reports progress: a
    // figure that counted only the current one's would run backwards at each placing.
    invalidateSums();
    const QueueSums sums = transferSums();
    const qsizetype pendingCount = sums.pending;
    const double doneBytes = sums.done;
    const double totalBytes = sums.total;

    if (currentRow >= 0 && currentRow < datasources.size()) {
        const List::file &current = *datasources[currentRow];
        setText(ui->statusFilename, current.vf_title);
        const std::optional<QString> saved = savedSize(current.file_name);
        if (!saved) {
            setBar(ui->progressCurrent, 0.0);
            setText(ui->statusCurrent, QString());
        } else {
            const double cur = DecimalNumber::toDoubleOrZero(*saved);
            const double percent = DecimalNumber::percent(cur, current.size);
            setBar(ui->progressCurrent, percent);
            setText(ui->statusCurrent, DisplayFormats::progressText(cur, current.size, percent));
        }
    }
    const qsizetype completed = datasources.size() - pendingCount;
    setText(ui->statusFilecount, QString::number(completed) + u'/' + QString::number(datasources.size()));
    const double allPercent = DecimalNumber::percent(doneBytes, totalBytes);
    setBar(ui->progressAll, allPercent);
    setText(ui->statusAll, DisplayFormats::progressText(doneBytes, totalBytes, allPercent));
    m_driver->noteWholeQueueProgress(allPercent);
}

ViewController::QueueSums ViewController::transferSums()
{
    if (m_sumsValid)
        return m_sums;
    // One read of the size map for the whole walk; a lookup per paused entry would copy it
    // once per entry.
    const QVariantMap savedSizes = savedSizeMap();
    QueueSums sums;
    for (const List::FileRef &entry : std::as_const(datasources)) {
        if (entry->stats == QueueDriver::statsComplete()) {
            sums.done += entry->size;
        } else {
            ++sums.pending;
            if (entry->stats == QueueDriver::statsPaused()) {
                const QVariant saved = savedSizes.value(entry->file_name);
                if (saved.typeId() == QMetaType::QString)
                    sums.done += DecimalNumber::toDoubleOrZero(saved.toString());
            }
        }
        sums.total += entry->size;
    }
    m_sums = sums;
    m_sumsValid = true;
    return sums;
}

void ViewController::updateTransferStatus(qint64 bytesPerSecond, qint64 written, qint64 expected)
{
    const qsizetype current = currentDonwloadIndex();
    if (current < 0 || current >= datasources.size())
        return;
    const double filePercent = DecimalNumber::percent(double(written), double(expected));
    setBar(ui->progressCurrent, filePercent);
    setText(ui->statusCurrent, DisplayFormats::progressText(double(written), double(expected), filePercent));

    const QueueSums sums = transferSums();
    const double done = sums.done + double(written);
    const double allPercent = DecimalNumber::percent(done, sums.total);
    setBar(ui->progressAll, allPercent);
    setText(ui->statusAll, DisplayFormats::progressText(done, sums.total, allPercent));
    setText(ui->statusRemaintime, DisplayFormats::remainingTimeText(bytesPerSecond, wholeBytes(sums.total - done)));
    m_driver->noteWholeQueueProgress(allPercent);
}

void ViewController::applyProgress(const QString &identifier, qint64 bytesPerSecond, qint64 written, qint64 expected)
{
    const qsizetype row = rowForIdentifier(identifier);
    if (row < 0)
        return;
    // A paused entry's saved size is part of the cached sums; this report changes it.
    if (datasources[row]->stats == QueueDriver::statsPaused())
        invalidateSums();
    updateTransferStatus(bytesPerSecond, written, expected);

    const double percent = DecimalNumber::percent(double(written), double(expected));
    m_model->setLiveStatus(
        row, DisplayFormats::sizeText(float(written)) + u" / "_s + DisplayFormats::sizeText(float(expected)), percent);
    // No announced length: the time left cannot be told.
    const QString remaining = expected > 0
        ? DisplayFormats::remainingTimeText(bytesPerSecond, std::max<qint64>(0, expected - written))
        : DisplayFormats::remainingTimeText(0, 0);
    m_model->setRemainingText(row, remaining);

    setText(ui->statusSpeed, DisplayFormats::speedText(double(bytesPerSecond)));
    ZubDownloader::setSavedResumeFileSize(identifier, QString::number(written));
    m_driver->transferProgressed(identifier, written);
    emit progressApplied(identifier);
}

void ViewController::reloadTable()
{
    m_index.invalidate();
    invalidateSums();
    m_model->reload();
}

void ViewController::onClickedChangeSavePathButton()
{
    chooseDownloadFolder();
}

void ViewController::chooseDownloadFolder()
{
    auto *panel = new QFileDialog(this, Texts::folderDialogTitle(), downloadFolder());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setWindowModality(Qt::WindowModal);
    // The desktop's own chooser where its platform theme has one; Qt's, in the window's colours,
    // elsewhere.
    WindowPalette::apply(panel);
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) { applyChosenFolder(result, panel); });
    panel->open();
}

void ViewController::applyChosenFolder(int result, QFileDialog *panel)
{
    if (result != QDialog::Accepted || !panel)
        return;
    // The chosen folder, else the folder the panel shows.
    QString folder;
    const QStringList selected = panel->selectedFiles();
    if (!selected.isEmpty() && QFileInfo(selected.first()).isDir())
        folder = selected.first();
    else
        folder = panel->directory().absolutePath();
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return;
    QString path = QDir::cleanPath(folder);
    if (!path.endsWith(u'/'))
        path += u'/';
    UserDefaults::standard().setValue(u"downloadPath"_s, path);
    setPath(ui->savePathLabel, path);
}

void ViewController::onClickedOpenSavePathButton()
{
    openDownloadFolder();
}

void ViewController::openDownloadFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(downloadFolder()));
}
