/*
 * Takes over a frame's painting through an event filter and draws a two-pixel border that depends
 * on whether the table has focus. Focus changes on the table only request a repaint of the frame,
 * which then comes back through the filter to paint().
 */
#include "TableFocusFrame.h"

#include "controls/WindowPalette.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>

TableFocusFrame::TableFocusFrame(QFrame *frame, QWidget *table)
    : QObject(frame)
    , m_frame(frame)
    , m_table(table)
{
    m_frame->setStyleSheet(QString());
    m_frame->setFrameShape(QFrame::NoFrame);
    m_frame->installEventFilter(this);
    m_table->installEventFilter(this);
    m_frame->update();
}

void TableFocusFrame::paint()
{
    QPainter painter(m_frame);
    const QRect bounds = m_frame->rect();
    if (m_table->hasFocus()) {
        painter.setPen(QPen(WindowPalette::focusColor(), 1));
        // A 1 px outline reaches one pixel past the rectangle's width, hence the -1: a frame 100
        // wide is drawn over pixels 0 to 99.
        painter.drawRect(bounds.adjusted(0, 0, -1, -1));
        painter.drawRect(bounds.adjusted(1, 1, -2, -2));
        return;
    }
    painter.setPen(QPen(borderColor(), 1));
    painter.drawRect(bounds.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(m_table->palette().color(QPalette::Base), 1));
    painter.drawRect(bounds.adjusted(1, 1, -2, -2));
}

bool TableFocusFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_frame && event->type() == QEvent::Paint) {
        paint();
        // Returning true keeps the frame's own painting from running.
        return true;
    }
    if (watched == m_table && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_frame->update();
    return false;
}
