#include "LauncherEntryListener.h"

#include "PrivateBus.h"

bool LauncherEntryListener::listen(QDBusConnection bus)
{
    return bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                       QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap, QDBusMessage)))
        && PrivateBus::roundTrip(bus);
}

void LauncherEntryListener::update(const QString &applicationUri, const QVariantMap &properties,
                                   const QDBusMessage &message)
{
    updates.append({message.service(), message.path(), applicationUri, properties});
    emit received();
}
