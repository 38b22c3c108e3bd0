#include "MessageBoxLook.h"

#include "controls/WindowPalette.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>

#include <algorithm>

namespace {

// The width a label needs for its longest line to take at most two lines.
int twoLineWidth(const QLabel *label)
{
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString &line : label->text().split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // On one line where it fits; else half of it, with room for a word that does not split.
    const int needed = widest <= MessageBoxLook::widestLabel ? widest + 4 : widest / 2 + metrics.averageCharWidth() * 8;
    return std::min(needed, MessageBoxLook::widestLabel);
}

} // namespace

void MessageBoxLook::fit(QMessageBox *box)
{
    if (!box)
        return;
    WindowPalette::apply(box);
    // The box sizes itself from its labels' minimum widths when it is shown; the icon column
    // and the margins come on top of the label.
    const int iconColumn = box->iconPixmap().isNull()
        ? 0
        : int(box->iconPixmap().width() / std::max<qreal>(1.0, box->iconPixmap().devicePixelRatio()))
            + box->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, box);
    const int margins = box->style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, box)
        + box->style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, box);
    const int labelFloor = std::max(0, minimumWidth - iconColumn - margins);
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto *label = box->findChild<QLabel *>(QLatin1String(name)); label && !label->text().isEmpty())
            label->setMinimumWidth(std::max(labelFloor, twoLineWidth(label)));
    }
}
