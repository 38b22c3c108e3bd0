#pragma once
#include <QObject>
#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

// Resizing a frameless window from its edges and corners: the pointer shows the resize shape
// over the outer `edgeWidth` pixels, a press there hands the resize to the window system
// (QWindow::startSystemResize) and, where it cannot take it, resizes the window itself, never
// below the window's minimum size. An event filter on the window; presses it takes never reach
// the window's own dragging.
class WindowEdgeResizer : public QObject
{
    Q_OBJECT

public:
    explicit WindowEdgeResizer(QWidget *window, int edgeWidth = 6);

    // The edges of `bounds` (window coordinates) that `position` lies on.
    static Qt::Edges edgesAt(const QRect &bounds, const QPoint &position, int edgeWidth);
    // The geometry after dragging `edges` of `start` by `delta`, at least `minimum` large; the
    // opposite edges stay where they were.
    static QRect resized(const QRect &start, Qt::Edges edges, const QPoint &delta, const QSize &minimum);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool resizable() const;
    bool press(QMouseEvent *event);
    void showCursorFor(Qt::Edges edges);

    QWidget *m_window;
    int m_edgeWidth;
    // A resize the window system did not take: from where and what.
    bool m_resizing = false;
    Qt::Edges m_edges;
    QPoint m_pressGlobal;
    QRect m_startGeometry;
    bool m_cursorShown = false;
};
