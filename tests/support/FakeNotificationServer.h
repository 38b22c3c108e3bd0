#pragma once
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A desktop-notification server of the test's own: records every Notify, answers with
// increasing ids, and sends the signals a person's click would. Owns the name on `bus` while
// registered.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;
    };

    explicit FakeNotificationServer(QDBusConnection bus, QStringList capabilities = {});
    bool registerOnBus();
    void unregisterFromBus();

    QList<Notification> notifications;

    // What the server sends when a person clicks the action `key` of notification `id`.
    void invokeAction(uint id, const QString &key);

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities() { return m_capabilities; }
    void CloseNotification(uint) {}

signals:
    void notified();

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    uint m_nextId = 1;
};
