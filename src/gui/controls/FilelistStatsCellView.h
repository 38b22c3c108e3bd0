#pragma once
#include "display/FileStatsDisplay.h"
#include "ZubLevelIndicator.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

// The status cell of a file row: a status text and a bar (0 to 100) for one queue entry.
// A table of thousands of rows should not hold one of these per row: FilelistStatsDelegate
// paints the same cell from the model. Both take their content from FileStatsDisplay and their
// geometry from textRect/barRect below. GUI thread only.
class FilelistStatsCellView : public QWidget
{
    Q_OBJECT

public:
    // Builds the standard content: a label and a ZubLevelIndicator, both connected.
    explicit FilelistStatsCellView(QWidget *parent = nullptr);

    // The outlets. Either may be disconnected (nullptr); a disconnected one is skipped.
    // The cell does not own what it is given beyond the usual parent/child relation.
    QLabel *text() const { return m_text; }
    void setText(QLabel *label);
    LevelIndicator *progress() const { return m_progress; }
    void setProgress(LevelIndicator *indicator);

    // Setting a record refreshes the cell from it, then keeps it; none keeps none and
    // refreshes nothing. The cell does not watch the record: set it again to refresh.
    List::FileRef fileInfo() const { return m_fileInfo; }
    void setFileInfo(const List::FileRef &file);

    // Shows `display` on the connected outlets (a progress report, or a refresh).
    void showDisplay(const FileStatsDisplay &display);

    // Where the text and the bar go inside a cell rectangle.
    static QRect textRect(const QRect &cell);
    static QRect barRect(const QRect &cell);
    // The bar of the cell at `value`, with the cell's outline.
    static ZubLevelIndicator::Bar bar(double value);
    static QColor outlineColor() { return QColor(0, 126, 38); }
    static QColor barFillColor() { return QColor(0, 199, 60); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeOutlets();

    QPointer<QLabel> m_text;
    QPointer<LevelIndicator> m_progress;
    List::FileRef m_fileInfo;
};
