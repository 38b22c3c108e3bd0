#pragma once
#include <QColor>
#include <QWidget>

// A continuous level indicator: a value range, a current value and a fill colour. Setting the
// value, the range or the fill colour repaints the indicator.
class LevelIndicator : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(double doubleValue READ doubleValue WRITE setDoubleValue)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor RESET resetFillColor)

public:
    explicit LevelIndicator(QWidget *parent = nullptr);

    double minValue() const { return m_minValue; }
    void setMinValue(double value);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value);
    double doubleValue() const { return m_doubleValue; }
    void setDoubleValue(double value);

    // Never absent: without a colour of its own the indicator uses defaultFillColor().
    QColor fillColor() const;
    // An invalid colour goes back to the default.
    void setFillColor(const QColor &color);
    void resetFillColor();
    static QColor defaultFillColor();

    // Where `value` lies on a bar `width` wide, clamped to the bar; 0 for an empty or
    // reversed range and for a value that is not a number.
    static qreal valuePosition(double minValue, double maxValue, double value, qreal width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The standard look: a light track with the filled part and a thin frame.
    void paintEvent(QPaintEvent *event) override;

private:
    double m_minValue = 0.0;
    double m_maxValue = 100.0;
    double m_doubleValue = 0.0;
    QColor m_fillColor;
};
