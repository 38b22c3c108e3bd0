// What the window shows of the queue's driving: the start button, the retry count-down, the
// stopped transfer and the placed file.
#include "FileTableModel.h"
#include "ViewController.h"
#include "ui_ViewController.h"

#include "controls/ZubButton.h"
#include "display/DisplayFormats.h"
#include "display/Texts.h"

#include <QIcon>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace {

// The fractions are 199/255 and 60/255, so this is rgb(0, 199, 60), the green the start button
// wears while nothing is downloading.
QColor startIdleColor()
{
    return QColor::fromRgbF(0.0f, 0.7803921568627451f, 0.23529411764705882f, 1.0f);
}

} // namespace

void ViewController::onClickedDownStartButton()
{
    m_queue->startPressed();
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

void ViewController::showRetryPending(qsizetype row, int secondsLeft, double percent)
{
    m_model->setLiveStatus(row, Texts::retryPending(secondsLeft), percent);
}

void ViewController::showWaitingForNetwork(qsizetype row, double percent)
{
    m_model->setLiveStatus(row, Texts::waitingForNetwork(), percent);
}

// Resets the speed and the remaining time and nothing else: the progress bar and its text keep
// their last values.
void ViewController::showTransferStopped()
{
    if (ui->statusSpeed)
        ui->statusSpeed->setText(u"- KB/S"_s);
    if (ui->statusRemaintime)
        ui->statusRemaintime->setText(u"00:00:00"_s);
}

void ViewController::showPlaced(const List::FileRef &entry)
{
    if (ZubLevelIndicator *bar = ui->progressCurrent)
        bar->setDoubleValue(100.0);
    if (ui->statusCurrent)
        ui->statusCurrent->setText(DisplayFormats::progressText(entry->size, entry->size, 100.0));
    // The rows are the same and the selection stays; only the rows the placing changed repaint.
    m_model->refreshPlaced(entry);
}
