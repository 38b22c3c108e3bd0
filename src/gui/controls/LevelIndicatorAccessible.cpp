/*
 * Reads range and value from the widget at each query and caches nothing. Clients reach the
 * numbers through interface_cast(), and the percentage through text().
 */
#include "LevelIndicatorAccessible.h"

#include "LevelIndicator.h"

#include <algorithm>
#include <cmath>

LevelIndicatorAccessible::LevelIndicatorAccessible(LevelIndicator *indicator)
    : QAccessibleWidget(indicator, QAccessible::ProgressBar)
{
}

LevelIndicator *LevelIndicatorAccessible::indicator() const
{
    // The cast holds because the constructor accepts nothing but a LevelIndicator.
    return static_cast<LevelIndicator *>(widget());
}

void *LevelIndicatorAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast picks the value interface's own base subobject; a void pointer to the whole object
    // could have the wrong address.
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString LevelIndicatorAccessible::text(QAccessible::Text kind) const
{
    if (kind != QAccessible::Value)
        return QAccessibleWidget::text(kind);
    // The share of the range, in whole percent, as the bar shows it.
    const LevelIndicator *bar = indicator();
    const double span = bar->maxValue() - bar->minValue();
    // A value of 50 in a range of 0 to 200 gives 25; an empty or reversed range gives 0.
    const double share = span > 0 ? (bar->doubleValue() - bar->minValue()) / span * 100.0 : 0.0;
    const double shown = std::isfinite(share) ? std::clamp(share, 0.0, 100.0) : 0.0;
    // The fraction is cut off, so 99.9 reads as 99% and 100% appears only at the maximum.
    return QString::number(int(shown)) + u'%';
}

QVariant LevelIndicatorAccessible::currentValue() const
{
    // The raw value, which unlike the text is not clamped to the range.
    return indicator()->doubleValue();
}

void LevelIndicatorAccessible::setCurrentValue(const QVariant &)
{
    // The bar shows progress; nobody sets it from outside.
}

QVariant LevelIndicatorAccessible::maximumValue() const
{
    return indicator()->maxValue();
}

QVariant LevelIndicatorAccessible::minimumValue() const
{
    return indicator()->minValue();
}

QVariant LevelIndicatorAccessible::minimumStepSize() const
{
    return 0.0;
}
