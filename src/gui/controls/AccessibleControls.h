#pragma once

// Screen-reader descriptions of the window's own controls: ZubButton (a push button named by its
// title without the blanks that space it from its icon) and the level indicators (progress bars
// with their value). Installed once, by the first such control made.
class AccessibleControls
{
public:
    static void install();
};
