#pragma once

class QFileDialog;

// Qt's own folder chooser (where the desktop has none of its own) in the program's manner: dates
// in its language, and a side bar wide enough for its places' names.
class FolderChooserLook
{
public:
    // Before the chooser opens; a chooser of the desktop's is left as it is.
    static void fit(QFileDialog *chooser);
};
