#pragma once
#include "LevelIndicator.h"

class QPainter;

// The progress bar of the download window: a flat bar split at the value, the part up to the
// value in the fill colour and the rest in bgColor, both drawn opaque, with a thin outline.
// Setting bgColor, borderWidth or borderColor does not repaint by itself; the next draw
// (a value change, a resize) shows them.
class ZubLevelIndicator : public LevelIndicator
{
    Q_OBJECT
    Q_PROPERTY(QColor bgColor READ bgColor WRITE setBgColor)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(double squelchValue READ squelchValue)
    Q_PROPERTY(qreal squelchLocation READ squelchLocation)

public:
    // Everything one bar needs, so that a table delegate paints the same bar without a widget.
    struct Bar
    {
        double minValue = 0.0;
        double maxValue = 100.0;
        double value = 0.0;
        QColor fillColor = LevelIndicator::defaultFillColor();
        QColor bgColor = Qt::transparent;
        qreal borderWidth = 1.0;
        QColor borderColor = defaultBorderColor();
    };

    explicit ZubLevelIndicator(QWidget *parent = nullptr);

    QColor bgColor() const { return m_bgColor; }
    void setBgColor(const QColor &color) { m_bgColor = color; }
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width) { m_borderWidth = width; }
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color) { m_borderColor = color; }

    // The squelch line is kept at zero; its location is recomputed on every draw.
    double squelchValue() const { return m_squelchValue; }
    qreal squelchLocation() const { return m_squelchLocation; }

    // This indicator's current bar.
    Bar bar() const;

    static QColor defaultBorderColor() { return QColor(207, 207, 207); }
    // Paints `bar` into `bounds`: background beyond the value, fill up to it (both with alpha
    // forced to 1), then the outline inside the bounds. Leaves the painter's state as it was.
    static void paintBar(QPainter &painter, const QRectF &bounds, const Bar &bar);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_bgColor = Qt::transparent;
    qreal m_borderWidth = 1.0;
    QColor m_borderColor = defaultBorderColor();
    double m_squelchValue = -0.0;
    qreal m_squelchLocation = 0.0;
};
