/*
 * Draws a horizontal bar filled from the left in proportion to a value within a range. The setters
 * store what they are given and schedule a repaint; paintEvent later turns that state into a fill
 * width through valuePosition. Value and limits are stored unclamped, so they can be set in any
 * order.
 */
#include "LevelIndicator.h"

#include "AccessibleControls.h"

#include <QAccessible>

#include <QPainter>

#include <algorithm>
#include <cmath>

LevelIndicator::LevelIndicator(QWidget *parent)
    : QWidget(parent)
{
    AccessibleControls::install();
    // Takes spare width, but the height stays at the 16 pixels of sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelIndicator::setMinValue(double value)
{
    if (m_minValue == value)
        return;
    m_minValue = value;
    update();
}

void LevelIndicator::setMaxValue(double value)
{
    if (m_maxValue == value)
        return;
    m_maxValue = value;
    update();
}

void LevelIndicator::setDoubleValue(double value)
{
    // The window sets its bars again for every file, mostly to what they show.
    if (m_doubleValue == value)
        return;
    m_doubleValue = value;
    update();
    // Builds the event only while an assistive client is listening.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value);
        QAccessible::updateAccessibility(&event);
    }
}

QColor LevelIndicator::fillColor() const
{
    return m_fillColor.isValid() ? m_fillColor : defaultFillColor();
}

void LevelIndicator::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void LevelIndicator::resetFillColor()
{
    // An invalid colour is the marker that makes fillColor() fall back to the default.
    setFillColor(QColor());
}

QColor LevelIndicator::defaultFillColor()
{
    return QColor(52, 199, 89);
}

qreal LevelIndicator::valuePosition(double minValue, double maxValue, double value, qreal width)
{
    const double span = maxValue - minValue;
    // An empty range would divide by zero; NaN would poison every coordinate after it.
    if (!(span > 0.0) || !std::isfinite(span) || std::isnan(value) || !(width > 0))
        return 0;
    // Range 0 to 100, value 25, width 120 gives 30; value 150 gives 180, which the clamp cuts to
    // 120.
    const double position = (value - minValue) / span * double(width);
    return qreal(std::clamp(position, 0.0, double(width)));
}

QSize LevelIndicator::sizeHint() const
{
    return {120, 16};
}

QSize LevelIndicator::minimumSizeHint() const
{
    return {16, 6};
}

void LevelIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.fillRect(bounds, palette().color(QPalette::Base));
    const qreal x = valuePosition(m_minValue, m_maxValue, m_doubleValue, bounds.width());
    painter.fillRect(QRectF(bounds.left(), bounds.top(), x, bounds.height()), fillColor());
    painter.setPen(palette().color(QPalette::Mid));
    // The one-pixel pen draws past the right and bottom edges, so the rectangle is shrunk by one
    // to keep the frame visible.
    painter.drawRect(bounds.adjusted(0, 0, -1, -1));
}
