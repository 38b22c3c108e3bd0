#pragma once
#include "desktop/DesktopNotifier.h"
#include "desktop/PowerEvents.h"
#include "desktop/TaskbarProgress.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// What the desktop learns of the queue: notifications, the sleep and shutdown locks, the progress in the
// window title and on the task-bar entry; and bringing the window forward for a later launch.
// Fed with the queue's events; every service it talks to may be missing. GUI thread.
class DesktopIntegration : public QObject
{
    Q_OBJECT
public:
    // The window's title as it is now is the one shown without progress.
    explicit DesktopIntegration(QWidget &window, QObject *parent = nullptr);
    ~DesktopIntegration() override;

    // A transfer runs or a retry is pending (true); the queue stands still (false).
    void setQueueActive(bool active);
    // The login manager's locks and events.
    PowerEvents &powerEvents() { return m_power; }
    // Every entry was placed: `fileCount` files in `folder`.
    void queueFinished(qsizetype fileCount, const QString &folder);
    // The queue stopped on a failure, `text` saying what; told only while the window is not
    // active (an active window shows its own alert).
    void queueStoppedOnFailure(const QString &text);
    // The whole queue's percentage (0..100); shown while the queue is active.
    void setQueueProgress(double percent);

    // Raises and activates `window` for a later launch, with that launch's activation token.
    static void bringForward(QWidget &window, const QByteArray &activationToken);

    // The desktop file id the services know the application by (without ".desktop").
    static QString desktopFileId();

private:
    void showProgress();
    void openFolder(const QString &folder);

    QPointer<QWidget> m_window;
    QString m_plainTitle;
    DesktopNotifier m_notifier;
    PowerEvents m_power;
    TaskbarProgress m_taskbar;
    bool m_active = false;
    double m_percent = 0.0;
    std::optional<int> m_titlePercent; // what the title shows
};
