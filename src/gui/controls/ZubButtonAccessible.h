#pragma once
#include <QAccessibleWidget>

class ZubButton;

// A ZubButton as a screen reader meets it: a push button whose name is its accessible name, else
// its title trimmed (titles start with a blank that spaces them from the icon), else its tooltip;
// its press action clicks it.
class ZubButtonAccessible : public QAccessibleWidget
{
public:
    explicit ZubButtonAccessible(ZubButton *button);

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    ZubButton *button() const;
};
