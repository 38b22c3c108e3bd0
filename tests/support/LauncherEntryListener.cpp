/*
 * Subscribes with an empty service and path, so that any sender matches, and stores each signal
 * before emitting received().
 */
#include "LauncherEntryListener.h"

#include "PrivateBus.h"

using namespace Qt::StringLiterals;

bool LauncherEntryListener::listen(QDBusConnection bus)
{
    // The round trip makes the bus process the match rule before listen() returns.
    return bus.connect(QString(), QString(), u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s, this,
                       SLOT(update(QString, QVariantMap, QDBusMessage)))
        && PrivateBus::roundTrip(bus);
}

void LauncherEntryListener::update(const QString &applicationUri, const QVariantMap &properties,
                                   const QDBusMessage &message)
{
    updates.append({message.service(), message.path(), applicationUri, properties});
    emit received();
}
