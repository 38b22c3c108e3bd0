#pragma once
#include "display/FileStatsDisplay.h"

#include <QStyledItemDelegate>

// Paints the status column of the file table the way FilelistStatsCellView shows it, without a
// widget per row.
//
// The model supplies, for the cell's index:
//   FileRole      QVariant::fromValue(List::FileRef): the row's queue entry (required);
//   ProgressRole  QVariant::fromValue(FileStatsDisplay): optional; a running transfer's latest
//                 report (FileStatsDisplay::forProgress), shown instead of the entry's own status
//                 until the model drops it (when the row is refreshed or the table reloaded).
// A row repaints when the model emits dataChanged for it. GUI thread only.
class FilelistStatsDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum Role {
        FileRole = Qt::UserRole + 1,
        ProgressRole,
    };

    explicit FilelistStatsDelegate(QObject *parent = nullptr);

    // What the cell at `index` shows; empty text and bar 0 without an entry.
    static FileStatsDisplay displayFor(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
