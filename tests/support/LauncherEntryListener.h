#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QVariantMap>

// Records the task-bar launcher-entry signals (com.canonical.Unity.LauncherEntry.Update) that
// anyone sends on a bus, as a dock would see them.
class LauncherEntryListener : public QObject
{
    Q_OBJECT
public:
    struct Update
    {
        QString sender;
        QString path;
        QString applicationUri;
        QVariantMap properties;
    };

    // Listens on `bus`; true once the bus has the match rule (signals sent later are seen).
    bool listen(QDBusConnection bus);

    QList<Update> updates;

public slots:
    void update(const QString &applicationUri, const QVariantMap &properties, const QDBusMessage &message);

signals:
    void received();
};
