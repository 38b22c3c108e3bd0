#pragma once
#include <QColor>
#include <QPushButton>

// The flat, rounded command button of the download window. It keeps the push button's
// behaviour (clicked, enabled, text, icon) and draws its own look: a solid background chosen by
// state, rounded corners, an outline and the title in fgColor (greyed when disabled). Everything is drawn inside
// paintEvent and nothing there asks for another paint, so a repaint never schedules itself.
class ZubButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QColor bgColor READ bgColor WRITE setBgColor)
    Q_PROPERTY(QColor fgColor READ fgColor WRITE setFgColor)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)

public:
    // What the button shows in its present state.
    struct Appearance
    {
        QColor background;
        QColor title;
        qreal cornerRadius = 0;
        qreal borderWidth = 0;
        QColor borderColor;
    };

    explicit ZubButton(QWidget *parent = nullptr);
    explicit ZubButton(const QString &text, QWidget *parent = nullptr);

    // Each setter repaints the button when the value changes (the window sets its look again for
    // every file).
    QColor bgColor() const { return m_bgColor; }
    void setBgColor(const QColor &color);
    QColor fgColor() const { return m_fgColor; }
    void setFgColor(const QColor &color);
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor &color);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);

    // Enabled and up: bgColor; enabled and held down: highlightColor; disabled: opaque white.
    // The title is fgColor while enabled, the palette's disabled button text otherwise.
    Appearance appearance() const;

    static QColor defaultBgColor() { return QColor(85, 85, 85); }

    // With an icon and a title: the icon alone. Squeezed below its size hint (a small screen),
    // the button shows only its icon; its tooltip and accessible name still say what it does.
    QSize minimumSizeHint() const override;
    bool showsIconOnly() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_bgColor = defaultBgColor();
    QColor m_fgColor = Qt::white;
    QColor m_highlightColor = Qt::transparent;
    qreal m_cornerRadius = 4.0;
    qreal m_borderWidth = 1.0;
    QColor m_borderColor = Qt::transparent;
};
