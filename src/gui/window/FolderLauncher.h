#pragma once
#include <QString>

// Opens a folder in the desktop's file manager and says whether it could. A desktop that names
// no application for folders opens nothing, though the launch itself starts: asked first.
class FolderLauncher
{
public:
    // GUI thread. Asking the desktop runs a small program, bounded by a few seconds.
    static bool open(const QString &folder);
    // False only when the desktop's MIME database answers and names no application for folders;
    // without that tool nothing is known, and the launch decides.
    static bool desktopHasFileManager();
};
