/*
 * Answers accessibility queries from the live button on each call and keeps no copy of its state.
 * What the button does not decide itself falls through to QAccessibleWidget.
 */
#include "ZubButtonAccessible.h"

#include "ZubButton.h"

ZubButtonAccessible::ZubButtonAccessible(ZubButton *button)
    : QAccessibleWidget(button, QAccessible::Button)
{
}

ZubButton *ZubButtonAccessible::button() const
{
    // The cast holds because the constructor takes nothing but a ZubButton.
    return static_cast<ZubButton *>(widget());
}

QString ZubButtonAccessible::text(QAccessible::Text kind) const
{
    const ZubButton *b = button();
    switch (kind) {
    case QAccessible::Name: {
        if (!b->accessibleName().isEmpty())
            return b->accessibleName();
        QString title = b->text();
        // Mnemonic marks are removed before the blanks are trimmed, so " &Start" is read as
        // "Start". A title of blanks alone ends up empty and gives way to the tooltip.
        title.remove(u'&');
        title = title.simplified();
        return title.isEmpty() ? b->toolTip() : title;
    }
    case QAccessible::Description:
        return b->accessibleDescription().isEmpty() ? b->toolTip() : b->accessibleDescription();
    default:
        return QAccessibleWidget::text(kind);
    }
}

QAccessible::State ZubButtonAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    const ZubButton *b = button();
    if (b->isDown())
        state.pressed = true;
    if (b->isDefault())
        state.defaultButton = true;
    return state;
}

QStringList ZubButtonAccessible::actionNames() const
{
    QStringList names;
    if (widget()->isEnabled())
        names << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void ZubButtonAccessible::doAction(const QString &actionName)
{
    if (actionName == pressAction()) {
        // Checked again here because the button may have been disabled after the action names were
        // read. A press on a disabled button is dropped, not passed to the base class.
        if (widget()->isEnabled())
            button()->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
