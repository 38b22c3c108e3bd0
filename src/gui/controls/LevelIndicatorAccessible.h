#pragma once
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

class LevelIndicator;

// A level indicator as a screen reader meets it: a progress bar with its range and value, named
// by its accessible name; read-only (setting the value through it changes nothing).
class LevelIndicatorAccessible
    : public QAccessibleWidget
    , public QAccessibleValueInterface
{
public:
    explicit LevelIndicatorAccessible(LevelIndicator *indicator);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    LevelIndicator *indicator() const;
};
