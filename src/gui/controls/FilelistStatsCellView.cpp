/*
 * Lays out a text and a bar side by side in one cell and fills both from a FileStatsDisplay. The
 * static geometry and bar functions hold the look, and the widget applies them to its two outlets.
 * The outlets are held by QPointer, so one destroyed elsewhere reads as null and is skipped.
 * Layout runs again on a resize and whenever an outlet is replaced.
 */
#include "FilelistStatsCellView.h"

#include <QLabel>
#include <QPainter>

FilelistStatsCellView::FilelistStatsCellView(QWidget *parent)
    : QWidget(parent)
{
    auto *label = new QLabel(this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *indicator = new ZubLevelIndicator(this);
    // Only the range and look are copied from this bar; its value is not, and the indicator's
    // value is set later by showDisplay().
    const ZubLevelIndicator::Bar look = bar(0);
    indicator->setMinValue(look.minValue);
    indicator->setMaxValue(look.maxValue);
    indicator->setFillColor(look.fillColor);
    indicator->setBgColor(look.bgColor);
    indicator->setBorderWidth(look.borderWidth);
    indicator->setBorderColor(look.borderColor);
    m_text = label;
    m_progress = indicator;
    placeOutlets();
}

// The label replaced here is neither deleted nor hidden; it stays with its parent.
void FilelistStatsCellView::setText(QLabel *label)
{
    m_text = label;
    placeOutlets();
}

void FilelistStatsCellView::setProgress(LevelIndicator *indicator)
{
    m_progress = indicator;
    placeOutlets();
}

void FilelistStatsCellView::setFileInfo(const List::FileRef &file)
{
    if (file)
        showDisplay(FileStatsDisplay::forFile(*file));
    // Stored even when null, which clears the record but leaves the last text and bar on show.
    m_fileInfo = file;
}

void FilelistStatsCellView::showDisplay(const FileStatsDisplay &display)
{
    if (m_text)
        m_text->setText(display.text);
    if (m_progress)
        m_progress->setDoubleValue(display.barValue);
}

// Takes what the bar leaves, less a gap of 6. A 200 by 24 cell at the origin has its bar at x 120,
// so the text gets x 4 and width 120 - 6 - 4 = 110. A very narrow cell gives width 0, not a
// negative one.
QRect FilelistStatsCellView::textRect(const QRect &cell)
{
    const QRect bar = barRect(cell);
    const QRect inner = cell.adjusted(4, 0, -4, 0);
    return QRect(inner.left(), inner.top(), qMax(0, bar.left() - 6 - inner.left()), inner.height());
}

// The bar takes two fifths of the inner width, at the right, at most 10 high and centred. For a
// 200 by 24 cell the inner area is 192 by 20, so the bar is 76 by 10 at (120, 7).
QRect FilelistStatsCellView::barRect(const QRect &cell)
{
    const QRect inner = cell.adjusted(4, 2, -4, -2);
    const int width = qMax(0, inner.width() * 2 / 5);
    const int height = qMin(10, qMax(0, inner.height()));
    // QRect::right() is the last pixel inside, hence the + 1 to align the bar with the inner edge.
    return QRect(inner.right() + 1 - width, inner.top() + (inner.height() - height) / 2, width, height);
}

ZubLevelIndicator::Bar FilelistStatsCellView::bar(double value)
{
    ZubLevelIndicator::Bar bar;
    bar.minValue = 0;
    bar.maxValue = 100;
    bar.value = value;
    bar.fillColor = barFillColor();
    bar.bgColor = Qt::white;
    bar.borderWidth = 1.0;
    bar.borderColor = outlineColor();
    return bar;
}

QSize FilelistStatsCellView::sizeHint() const
{
    return {200, 24};
}

void FilelistStatsCellView::paintEvent(QPaintEvent *)
{
    // The bar's outline is the cell's, whatever the bar was given; setting it does not ask
    // for a paint, and the bar is painted after its parent, so this shows in the same frame.
    if (auto *indicator = qobject_cast<ZubLevelIndicator *>(m_progress.data())) {
        indicator->setBorderWidth(1.0);
        indicator->setBorderColor(outlineColor());
    }
}

void FilelistStatsCellView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOutlets();
}

void FilelistStatsCellView::placeOutlets()
{
    // Only outlets that are our own children are laid out; others live where they were put.
    if (m_text && m_text->parentWidget() == this)
        m_text->setGeometry(textRect(rect()));
    if (m_progress && m_progress->parentWidget() == this)
        m_progress->setGeometry(barRect(rect()));
}
