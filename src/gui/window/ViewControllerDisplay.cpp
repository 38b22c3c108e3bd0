// The status display: labels, bars, the table's rows, and the save folder.
#include "FileTableModel.h"
#include <QLabel>
#include <QWebEngineView>

#include "ViewController.h"
#include "FolderChooserLook.h"
#include "FolderLauncher.h"
#include "ui_ViewController.h"
#include "text/DecimalNumber.h"

#include "controls/ElidedPathLabel.h"
#include "controls/WindowPalette.h"
#include "controls/ZubLevelIndicator.h"
#include "display/Alerts.h"
#include "display/DisplayFormats.h"
#include "platform/UserDefaults.h"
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
    // A null control is passed over here and in the two helpers below, so the callers need no
    // checks of their own.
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
    // Written as a negated test so that NaN, for which each comparison is false, also gives 0.
    if (!(bytes > 0.0))
        return 0;
    // The largest qint64 is about 9.22e18, and converting a double beyond it is undefined, so the
    // cut comes just below that.
    if (bytes >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return qint64(bytes);
}

} // namespace

void ViewController::resetStatus()
{
    showIdleStatus();
    if (!m_queue->datasources().isEmpty())
        m_queue->refresh(false);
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
    setPath(ui->savePathLabel, DownloadQueue::downloadFolder());
}

void ViewController::showQueueStatus(qsizetype currentRow)
{
    const QList<List::FileRef> &entries = m_queue->datasources();
    const DownloadQueue::Sums sums = m_queue->sums();
    if (currentRow >= 0 && currentRow < entries.size()) {
        const List::file &current = *entries[currentRow];
        setText(ui->statusFilename, current.vf_title);
        const std::optional<QString> saved = m_queue->savedSize(current.file_name);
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
    const qsizetype completed = entries.size() - sums.pending;
    setText(ui->statusFilecount, QString::number(completed) + u'/' + QString::number(entries.size()));
    const double allPercent = DecimalNumber::percent(sums.done, sums.total);
    setBar(ui->progressAll, allPercent);
    setText(ui->statusAll, DisplayFormats::progressText(sums.done, sums.total, allPercent));
    m_queue->driver().noteWholeQueueProgress(allPercent);
}

void ViewController::updateTransferStatus(qint64 bytesPerSecond, qint64 written, qint64 expected)
{
    const qsizetype current = m_queue->currentDonwloadIndex();
    if (current < 0 || current >= m_queue->datasources().size())
        return;
    const double filePercent = DecimalNumber::percent(double(written), double(expected));
    setBar(ui->progressCurrent, filePercent);
    setText(ui->statusCurrent, DisplayFormats::progressText(double(written), double(expected), filePercent));

    const DownloadQueue::Sums sums = m_queue->sums();
    const double done = sums.done + double(written);
    const double allPercent = DecimalNumber::percent(done, sums.total);
    setBar(ui->progressAll, allPercent);
    setText(ui->statusAll, DisplayFormats::progressText(done, sums.total, allPercent));
    setText(ui->statusRemaintime, DisplayFormats::remainingTimeText(bytesPerSecond, wholeBytes(sums.total - done)));
    m_queue->driver().noteWholeQueueProgress(allPercent);
}

void ViewController::showProgress(qsizetype row, qint64 bytesPerSecond, qint64 written, qint64 expected)
{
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
}

void ViewController::onClickedChangeSavePathButton()
{
    chooseDownloadFolder();
}

void ViewController::chooseDownloadFolder()
{
    auto *panel = new QFileDialog(this, Texts::folderDialogTitle(), DownloadQueue::downloadFolder());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setWindowModality(Qt::WindowModal);
    // The desktop's own chooser where its platform theme has one; Qt's, in the window's colours,
    // elsewhere.
    WindowPalette::apply(panel);
    FolderChooserLook::fit(panel);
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
    // The folder is opened on the desktop first; if that request is refused, the setting and the
    // label keep the old path.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return;
    // cleanPath drops a trailing slash, so it is put back: "/data//files/" becomes "/data/files"
    // and then "/data/files/". The root stays "/", which is why the ending is tested first.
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
    openFolder(DownloadQueue::downloadFolder());
}

void ViewController::openFolder(const QString &folder)
{
    if (!FolderLauncher::open(folder))
        Alerts::showAlertLater(Texts::folderOpenFailed(), Texts::noFileManager(folder));
}
