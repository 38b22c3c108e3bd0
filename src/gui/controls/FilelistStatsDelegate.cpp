/*
 * Paints a status cell straight from model data. paint() lets the style draw the item's
 * background, then draws the text and bar using the geometry and bar look of
 * FilelistStatsCellView, so both forms of the cell stay alike. A change to those shared functions
 * changes the table too.
 */
#include "FilelistStatsDelegate.h"

#include "FilelistStatsCellView.h"
#include "ZubLevelIndicator.h"

#include <QApplication>
#include <QPainter>

FilelistStatsDelegate::FilelistStatsDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

FileStatsDisplay FilelistStatsDelegate::displayFor(const QModelIndex &index)
{
    const QVariant progress = index.data(ProgressRole);
    // An index without progress data yields an invalid QVariant, which cannot convert, so the
    // row's entry is used instead.
    if (progress.canConvert<FileStatsDisplay>())
        return progress.value<FileStatsDisplay>();
    const List::FileRef file = index.data(FileRole).value<List::FileRef>();
    if (!file)
        return {};
    return FileStatsDisplay::forFile(*file);
}

void FilelistStatsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The item's own panel (selection, hover) without its text: the text is ours.
    QStyleOptionViewItem panel = option;
    // Fills in the model's display text as well, so the text must be cleared after this call, not
    // before.
    initStyleOption(&panel, index);
    panel.text.clear();
    panel.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, widget);

    const FileStatsDisplay display = displayFor(index);
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    const QRect textRect = FilelistStatsCellView::textRect(option.rect);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(display.text, Qt::ElideRight, textRect.width()));
    // The pen and font go back to the caller's before the bar is painted.
    painter->restore();

    ZubLevelIndicator::paintBar(*painter, FilelistStatsCellView::barRect(option.rect),
                                FilelistStatsCellView::bar(display.barValue));
}

QSize FilelistStatsDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Grows with the font: a height of 20 gives 26 rows pixels, while small fonts keep the minimum
    // of 24.
    return {200, qMax(24, option.fontMetrics.height() + 6)};
}
