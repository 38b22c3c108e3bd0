#pragma once
#include <QLabel>

// A one-line label for a file path: text() keeps the whole path, the label shows as much as
// fits with the middle elided, so both the root and the last folder stay readable. It never
// asks for the path's width, so a long path cannot widen the window.
class ElidedPathLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedPathLabel(QWidget *parent = nullptr);

    // The path shown and as the tooltip.
    void setPath(const QString &path);
    // What the label shows at its present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
};
