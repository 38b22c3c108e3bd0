#pragma once
#include "DesktopServiceNotice.h"

#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

// Keeps the machine from sleeping while the queue works: a logind inhibitor, by default for
// "sleep" in "block" mode (org.freedesktop.login1.Manager.Inhibit on the system bus). logind
// holds the lock for as long as the descriptor it hands out stays open; letting go closes it.
// The call is asynchronous; without logind nothing is held and one line is printed (once for
// every inhibitor that shares `notice`). GUI thread.
class SleepInhibitor : public QObject
{
    Q_OBJECT
public:
    // `who` and `why` are shown by tools that list inhibitors.
    SleepInhibitor(QString who, QString why, QObject *parent = nullptr);
    // `what` and `mode` as Inhibit takes them ("sleep:shutdown", "delay"); `notice`, when given,
    // must outlive the inhibitor.
    SleepInhibitor(QString who, QString why, QString what, QString mode, DesktopServiceNotice *notice,
                   QObject *parent = nullptr);
    ~SleepInhibitor() override;

    // Cheap to call on every queue event: a lock is asked for once while wanted, and a refused
    // one is asked for again only after the queue stood still.
    void setHeld(bool held);
    // A lock descriptor is open now.
    bool isHeld() const { return m_lock.isValid(); }

signals:
    // The lock was taken (true) or let go (false).
    void heldChanged(bool held);

private slots:
    // The answers. A callback, not a watcher: the answer's copy of the descriptor is gone as
    // soon as it returns, so letting go of ours really closes the lock.
    void onInhibited(const QDBusUnixFileDescriptor &lock);
    void onRefused(const QDBusError &error);

private:
    void request();

    QString m_who;
    QString m_why;
    QString m_what;
    QString m_mode;
    DesktopServiceNotice m_ownNotice;
    DesktopServiceNotice *m_notice;
    bool m_wanted = false;
    bool m_refused = false; // since the last time it was not wanted
    bool m_pending = false; // a call is out
    QDBusUnixFileDescriptor m_lock;
};
