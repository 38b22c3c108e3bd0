#pragma once
#include <QPalette>

class QWidget;

// The download window's own colours: a light window whatever the desktop's theme, so that a dark
// desktop palette never puts light text on the window's fixed light-grey background.
class WindowPalette
{
public:
    // Every role of every colour group set explicitly, so nothing of the desktop's palette
    // shows through.
    static QPalette palette();
    // Gives `widget` (a window, or a dialog opened from one: child windows do not inherit a
    // palette) the window's colours.
    static void apply(QWidget *widget);

    static QColor windowColor() { return QColor(247, 247, 247); }
    static QColor textColor() { return QColor(33, 33, 33); }
    static QColor focusColor() { return QColor(0, 95, 204); }
};
