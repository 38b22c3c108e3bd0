/*
 * Registers an accessibility factory that describes a ViewController with the Window role and
 * returns null for other class names, leaving those to Qt's other factories.
 */
#include "MainWindowAccessible.h"

#include "ViewController.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

QAccessibleInterface *describe(const QString &className, QObject *object)
{
    if (className != u"ViewController")
        return nullptr;
    auto *window = qobject_cast<ViewController *>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

} // namespace

void MainWindowAccessible::install()
{
    // The static's initialiser runs once, so constructing further windows does not register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(describe);
        return true;
    }();
    (void)installed;
}
