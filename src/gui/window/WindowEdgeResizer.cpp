/*
 * Watches one window's mouse events and turns them into cursor shapes and resizes. A press is
 * hit-tested against the window's border and offered to the window system first. Only when that
 * declines are the press point, the edges and the starting geometry stored, and each later move
 * computes the new geometry from them until a release ends the resize. That stored state means
 * something only while m_resizing is set.
 */
#include "WindowEdgeResizer.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

WindowEdgeResizer::WindowEdgeResizer(QWidget *window, int edgeWidth)
    : QObject(window)
    , m_window(window)
    , m_edgeWidth(edgeWidth)
{
    // Moves without a button pressed reach the window from every child that does not track
    // the mouse itself, so the edges can show their cursor.
    m_window->setMouseTracking(true);
    m_window->installEventFilter(this);
}

Qt::Edges WindowEdgeResizer::edgesAt(const QRect &bounds, const QPoint &position, int edgeWidth)
{
    Qt::Edges edges;
    // The comparisons below are one-sided, so without this a point far left of the window would
    // count as lying on its left edge.
    if (!bounds.contains(position))
        return edges;
    // QRect::right() is left + width - 1. With a width of 100 from 0 and an edge of 6, the left
    // strip is 0 to 5 and the right one 94 to 99, six pixels each. In a window too narrow for
    // both, left wins.
    if (position.x() < bounds.left() + edgeWidth)
        edges |= Qt::LeftEdge;
    else if (position.x() > bounds.right() - edgeWidth)
        edges |= Qt::RightEdge;
    if (position.y() < bounds.top() + edgeWidth)
        edges |= Qt::TopEdge;
    else if (position.y() > bounds.bottom() - edgeWidth)
        edges |= Qt::BottomEdge;
    return edges;
}

QRect WindowEdgeResizer::resized(const QRect &start, Qt::Edges edges, const QPoint &delta, const QSize &minimum)
{
    QRect frame = start;
    // A window without a minimum size reports 0; the floor of 1 keeps the frame from becoming
    // empty or inverted.
    const int minWidth = std::max(1, minimum.width());
    const int minHeight = std::max(1, minimum.height());
    // The moving side stops where the minimum is reached. From left 100 and right 299 with a
    // minimum of 150, left goes no further than 299 + 1 - 150 = 150, which leaves exactly 150
    // pixels.
    if (edges & Qt::LeftEdge)
        frame.setLeft(std::min(start.left() + delta.x(), start.right() + 1 - minWidth));
    else if (edges & Qt::RightEdge)
        frame.setRight(std::max(start.right() + delta.x(), start.left() - 1 + minWidth));
    if (edges & Qt::TopEdge)
        frame.setTop(std::min(start.top() + delta.y(), start.bottom() + 1 - minHeight));
    else if (edges & Qt::BottomEdge)
        frame.setBottom(std::max(start.bottom() + delta.y(), start.top() - 1 + minHeight));
    return frame;
}

bool WindowEdgeResizer::resizable() const
{
    return !(m_window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
}

void WindowEdgeResizer::showCursorFor(Qt::Edges edges)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    // Corners are compared whole and first, because the single-edge tests further down would match
    // a corner too.
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;
    if (shape == Qt::ArrowCursor) {
        // Unset only what was set here, so a cursor the window got elsewhere is not removed by
        // moves over its middle.
        if (m_cursorShown)
            m_window->unsetCursor();
        m_cursorShown = false;
        return;
    }
    m_window->setCursor(shape);
    m_cursorShown = true;
}

bool WindowEdgeResizer::press(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !resizable())
        return false;
    const QPoint position = m_window->mapFromGlobal(event->globalPosition().toPoint());
    const Qt::Edges edges = edgesAt(m_window->rect(), position, m_edgeWidth);
    if (!edges)
        return false;
    // When the window system takes the resize, m_resizing stays false and the moves below do
    // nothing to the geometry. The handle is null until the window has a native one.
    if (QWindow *handle = m_window->windowHandle(); handle && handle->startSystemResize(edges))
        return true;
    m_resizing = true;
    m_edges = edges;
    // Kept in global coordinates: dragging the left or top edge moves the window, so window
    // coordinates would shift under a still pointer.
    m_pressGlobal = event->globalPosition().toPoint();
    m_startGeometry = m_window->geometry();
    return true;
}

bool WindowEdgeResizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return press(static_cast<QMouseEvent *>(event));
    case QEvent::MouseMove: {
        auto *move = static_cast<QMouseEvent *>(event);
        if (m_resizing) {
            // Measured from the press and not from the last move, so a drag past the minimum size
            // and back meets the edge again at the same pointer position.
            const QPoint delta = move->globalPosition().toPoint() - m_pressGlobal;
            m_window->setGeometry(resized(m_startGeometry, m_edges, delta, m_window->minimumSize()));
            return true;
        }
        // With a button held the pointer is dragging something else, so the shape stays as it is.
        // The event is passed on in either case.
        if (move->buttons() == Qt::NoButton) {
            const QPoint position = m_window->mapFromGlobal(move->globalPosition().toPoint());
            showCursorFor(resizable() ? edgesAt(m_window->rect(), position, m_edgeWidth) : Qt::Edges());
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        // Only the release that ends a resize made here is consumed; others reach the window.
        if (m_resizing) {
            m_resizing = false;
            return true;
        }
        return false;
    case QEvent::Leave:
        // No further moves arrive once the pointer is outside, so the resize shape has to be
        // dropped now.
        showCursorFor({});
        return false;
    default:
        return false;
    }
}
