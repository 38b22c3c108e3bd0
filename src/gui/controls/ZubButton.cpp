#include "ZubButton.h"

#include "AccessibleControls.h"
#include "WindowPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

ZubButton::ZubButton(QWidget *parent)
    : QPushButton(parent)
{
    AccessibleControls::install();
    // May be squeezed below its size hint, down to minimumSizeHint (a push button may not).
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

ZubButton::ZubButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    AccessibleControls::install();
    // May be squeezed below its size hint, down to minimumSizeHint (a push button may not).
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

void ZubButton::setBgColor(const QColor &color)
{
    // An equal colour returns before update(), so assigning the same value repeatedly schedules no
    // paint.
    if (m_bgColor == color)
        return;
    m_bgColor = color;
    update();
}

void ZubButton::setFgColor(const QColor &color)
{
    if (m_fgColor == color)
        return;
    m_fgColor = color;
    update();
}

void ZubButton::setHighlightColor(const QColor &color)
{
    if (m_highlightColor == color)
        return;
    m_highlightColor = color;
    update();
}

void ZubButton::setCornerRadius(qreal radius)
{
    if (m_cornerRadius == radius)
        return;
    m_cornerRadius = radius;
    update();
}

void ZubButton::setBorderWidth(qreal width)
{
    if (m_borderWidth == width)
        return;
    m_borderWidth = width;
    update();
}

void ZubButton::setBorderColor(const QColor &color)
{
    if (m_borderColor == color)
        return;
    m_borderColor = color;
    update();
}

ZubButton::Appearance ZubButton::appearance() const
{
    Appearance look;
    if (!isEnabled())
        look.background = Qt::white;
    else if (isDown())
        look.background = m_highlightColor;
    else
        look.background = m_bgColor;
    // Disabled: the title greyed as the palette says, like every other disabled control.
    look.title = isEnabled() ? m_fgColor : palette().color(QPalette::Disabled, QPalette::ButtonText);
    look.cornerRadius = m_cornerRadius;
    look.borderWidth = m_borderWidth;
    look.borderColor = m_borderColor;
    return look;
}

QSize ZubButton::minimumSizeHint() const
{
    if (icon().isNull() || text().isEmpty())
        return QPushButton::minimumSizeHint();
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, iconSize(), this);
}

bool ZubButton::showsIconOnly() const
{
    return !icon().isNull() && !text().isEmpty() && width() < sizeHint().width();
}

void ZubButton::paintEvent(QPaintEvent *)
{
    const Appearance look = appearance();
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QRectF bounds = rect();
    const qreal maxRadius = qMin(bounds.width(), bounds.height()) / 2;
    const qreal radius = qBound<qreal>(0, look.cornerRadius, maxRadius);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    if (look.background.isValid() && look.background.alpha() > 0)
        painter.fillPath(shape, look.background);

    // The title in the look's colour; the style draws the icon in its disabled mode when the
    // button is disabled, greyed from the palette's disabled colours.
    QStyleOptionButton option;
    initStyleOption(&option);
    if (showsIconOnly())
        option.text.clear();
    option.palette.setColor(QPalette::ButtonText, look.title);
    option.palette.setColor(QPalette::WindowText, look.title);
    painter.drawControl(QStyle::CE_PushButtonLabel, option);

    // The outline lies inside the bounds, over the content, following the corners.
    const qreal width = qBound<qreal>(0, look.borderWidth, maxRadius);
    if (width > 0 && look.borderColor.isValid() && look.borderColor.alpha() > 0) {
        QPainterPath inner;
        const qreal innerRadius = qMax<qreal>(0, radius - width);
        inner.addRoundedRect(bounds.adjusted(width, width, -width, -width), innerRadius, innerRadius);
        painter.fillPath(shape.subtracted(inner), look.borderColor);
    }

    // Keyboard focus: a ring inside the outline, in a colour none of the backgrounds uses.
    if (hasFocus()) {
        const qreal ring = 2.0;
        const QRectF ringBounds = bounds.adjusted(ring / 2 + 1, ring / 2 + 1, -(ring / 2 + 1), -(ring / 2 + 1));
        const qreal ringRadius = qMax<qreal>(0, radius - 1 - ring / 2);
        painter.setPen(QPen(WindowPalette::focusColor(), ring));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ringBounds, ringRadius, ringRadius);
    }
}
