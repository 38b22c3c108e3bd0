/*
 * Paints a level bar as two opaque rectangles that meet at the value, then an outline over them.
 * The paint event gathers the widget's settings through bar() and passes them to the static
 * paintBar(), which reads nothing from the widget.
 */
#include "ZubLevelIndicator.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// An invalid colour becomes black. Qt::transparent is black with zero alpha, so the default
// bgColor also comes out as solid black.
QColor opaque(QColor color)
{
    if (!color.isValid())
        color = Qt::black;
    color.setAlphaF(1.0f);
    return color;
}

}

ZubLevelIndicator::ZubLevelIndicator(QWidget *parent)
    : LevelIndicator(parent)
{
}

ZubLevelIndicator::Bar ZubLevelIndicator::bar() const
{
    Bar bar;
    bar.minValue = minValue();
    bar.maxValue = maxValue();
    bar.value = doubleValue();
    bar.fillColor = fillColor();
    bar.bgColor = m_bgColor;
    bar.borderWidth = m_borderWidth;
    bar.borderColor = m_borderColor;
    return bar;
}

void ZubLevelIndicator::paintBar(QPainter &painter, const QRectF &bounds, const Bar &bar)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const qreal x = LevelIndicator::valuePosition(bar.minValue, bar.maxValue, bar.value, bounds.width());
    const QRectF filled(bounds.left(), bounds.top(), x, bounds.height());
    // Both parts share the edge at x: with a width of 200 and x at 50, the fill takes 0 to 50 and
    // the rest 50 to 200.
    const QRectF rest(bounds.left() + x, bounds.top(), bounds.width() - x, bounds.height());
    painter.fillRect(rest, opaque(bar.bgColor));
    if (x > 0)
        painter.fillRect(filled, opaque(bar.fillColor));

    // The outline lies inside the bounds, over the bar, like a layer border.
    const qreal width = qMin(bar.borderWidth, qMin(bounds.width(), bounds.height()) / 2);
    if (width > 0 && bar.borderColor.isValid() && bar.borderColor.alpha() > 0) {
        // The path's default odd-even rule leaves the overlap of the two rectangles unfilled, so
        // only the frame between them is painted.
        QPainterPath outline;
        outline.addRect(bounds);
        outline.addRect(bounds.adjusted(width, width, -width, -width));
        painter.fillPath(outline, bar.borderColor);
    }
    painter.restore();
}

void ZubLevelIndicator::paintEvent(QPaintEvent *event)
{
    LevelIndicator::paintEvent(event);
    const qreal width = rect().width();
    const double span = maxValue() - minValue();
    // An empty or reversed range gives 0 instead of a division by zero. With a range of -50 to 50
    // and a width of 200, a squelch value of 0 lies at 100.
    m_squelchLocation = span > 0 ? qreal((m_squelchValue - minValue()) / span * double(width)) : 0;

    // Created after the base class has painted, as a widget takes one active painter at a time.
    QPainter painter(this);
    paintBar(painter, rect(), bar());
}
