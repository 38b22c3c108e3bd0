#pragma once

// What assistive technology is told of the window controller: a window (a plain widget would be
// a "client" area, which a screen reader calls a filler), named by its title.
class MainWindowAccessible
{
public:
    // Once per program; GUI thread.
    static void install();
};
