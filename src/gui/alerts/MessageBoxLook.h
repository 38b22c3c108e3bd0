#pragma once

class QMessageBox;

// The look every message box of the window shares: the window's colours, at least minimumWidth
// wide, the informative text on at most two lines (one where it fits), and centred on its
// parent window by Qt when shown. Call it after the texts, icon and buttons are set, before the
// box is shown.
class MessageBoxLook
{
public:
    static constexpr int minimumWidth = 400;
    // The widest a label may ask for: longer texts wrap onto more lines.
    static constexpr int widestLabel = 560;

    static void fit(QMessageBox *box);
};
