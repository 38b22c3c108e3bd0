/*
 * Keeps the full path in the label's text and elides it only while painting, so a resize needs no
 * new text. shownText() measures against textRect(), the same rectangle paintEvent() draws in.
 */
#include "ElidedPathLabel.h"

#include <QPainter>

#include <algorithm>
#include <QStyle>

ElidedPathLabel::ElidedPathLabel(QWidget *parent)
    : QLabel(parent)
{
    // Plain text keeps a path containing markup characters from being rendered as rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedPathLabel::setPath(const QString &path)
{
    setText(path);
    setToolTip(path);
}

QRect ElidedPathLabel::textRect() const
{
    const int inset = margin();
    return contentsRect().adjusted(inset, inset, -inset, -inset);
}

QString ElidedPathLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, textRect().width()));
}

QSize ElidedPathLabel::sizeHint() const
{
    // Width comes from the font alone: at an average of 7 pixels per character the hint is 168,
    // however long the path.
    return {fontMetrics().averageCharWidth() * 24, QLabel::sizeHint().height()};
}

QSize ElidedPathLabel::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 6, QLabel::minimumSizeHint().height()};
}

void ElidedPathLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // QLabel's own painting is replaced entirely, so the frame has to be drawn here.
    drawFrame(&painter);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, textRect(), int(align), palette(), isEnabled(), shownText(), foregroundRole());
}
