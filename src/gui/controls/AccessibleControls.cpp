/*
 * Registers a factory with Qt that picks the accessible interface for two custom controls by class
 * name.
 */
#include "AccessibleControls.h"

#include "LevelIndicator.h"
#include "LevelIndicatorAccessible.h"
#include "ZubButton.h"
#include "ZubButtonAccessible.h"

#include <QAccessible>

namespace {

QAccessibleInterface *describe(const QString &className, QObject *object)
{
    if (className == u"ZubButton") {
        if (auto *button = qobject_cast<ZubButton *>(object))
            return new ZubButtonAccessible(button);
    } else if (className == u"LevelIndicator") {
        if (auto *indicator = qobject_cast<LevelIndicator *>(object))
            return new LevelIndicatorAccessible(indicator);
    }
    // Null lets Qt go on to other factories, then to the superclass's name.
    return nullptr;
}

} // namespace

void AccessibleControls::install()
{
    // A static initialiser runs once, so repeated calls register the factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(describe);
        return true;
    }();
    (void)installed;
}
