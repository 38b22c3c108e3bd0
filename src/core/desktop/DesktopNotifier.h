#pragma once
#include "DesktopServiceNotice.h"

#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// Desktop notifications (org.freedesktop.Notifications on the session bus) about the queue:
// every entry placed, with an action that opens the folder, and a stop on a failure. Every
// call is asynchronous; without the service nothing is shown and one line is printed.
// GUI thread.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // `applicationName` is shown as the sender, `desktopFileId` (without ".desktop") names the
    // icon and the launcher entry.
    DesktopNotifier(QString applicationName, QString desktopFileId, QObject *parent = nullptr);

    // The queue placed every entry: `fileCount` files now lie in `folder`.
    void queueFinished(qsizetype fileCount, const QString &folder);
    // A file failed; `text` says what failed (as the window told it). A later failure takes the
    // place of the one still shown, which it names too.
    void queueStoppedOnFailure(const QString &text);

    static QString openFolderAction();

signals:
    // The user chose the open action (or clicked the notification) of a finished queue.
    void openFolderRequested(const QString &folder);
    // The server took a notification and gave it this id.
    void shown(uint id);

private slots:
    void onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    struct Content
    {
        QString summary;
        QString body;     // plain text; escaped here when the server reads markup
        QString category; // a standard notification category
        QString folder;   // opened by the action; empty: no action
        // A notification of the same slot still shown is replaced.
        enum class Slot {
            Finished,
            Failure
        } slot = Slot::Finished;
    };
    void post(const Content &content);
    void notify(const Content &content);
    void listenForActions();

    QString m_applicationName;
    QString m_desktopFileId;
    DesktopServiceNotice m_notice;
    std::optional<bool> m_bodyMarkup; // known once the server told its capabilities
    bool m_listening = false;
    // The unique bus name of the server that answered: only its signals count.
    QString m_server;
    uint m_lastFinishedId = 0;
    uint m_lastFailureId = 0;
    // Notifications still open, by id, with the folder their action opens.
    QHash<uint, QString> m_folders;
};
