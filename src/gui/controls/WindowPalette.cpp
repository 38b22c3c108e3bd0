/*
 * Builds a fixed light palette from scratch on each call and sets it on a widget. Colours go to
 * all groups first, and the disabled text colours are then laid over them.
 */
#include "WindowPalette.h"

#include <QWidget>

QPalette WindowPalette::palette()
{
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor &color) {
        // All covers the active, inactive and disabled groups at once, so an unfocused window
        // looks the same as a focused one.
        palette.setColor(QPalette::All, role, color);
    };
    set(QPalette::Window, windowColor());
    set(QPalette::WindowText, textColor());
    set(QPalette::Base, Qt::white);
    set(QPalette::AlternateBase, QColor(246, 248, 246));
    set(QPalette::Text, textColor());
    set(QPalette::PlaceholderText, QColor(128, 128, 128));
    set(QPalette::Button, QColor(240, 240, 240));
    set(QPalette::ButtonText, textColor());
    set(QPalette::BrightText, Qt::white);
    set(QPalette::Light, Qt::white);
    set(QPalette::Midlight, QColor(227, 227, 227));
    set(QPalette::Mid, QColor(184, 184, 184));
    set(QPalette::Dark, QColor(160, 160, 160));
    set(QPalette::Shadow, QColor(105, 105, 105));
    set(QPalette::Highlight, QColor(206, 232, 213));
    set(QPalette::HighlightedText, textColor());
    set(QPalette::Link, QColor(0, 126, 38));
    set(QPalette::LinkVisited, QColor(0, 96, 29));
    set(QPalette::ToolTipBase, QColor(255, 255, 225));
    set(QPalette::ToolTipText, textColor());
    // Has to follow the calls above, since setting a role for all groups would overwrite these
    // greys and make disabled text look enabled.
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, QColor(150, 150, 150));
    return palette;
}

void WindowPalette::apply(QWidget *widget)
{
    // A null widget is accepted and ignored.
    if (widget)
        widget->setPalette(palette());
}
