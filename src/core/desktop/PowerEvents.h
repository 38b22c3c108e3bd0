#pragma once
#include "DesktopServiceNotice.h"
#include "SleepInhibitor.h"

#include <QObject>
#include <QString>

// The login manager's side of the queue's work: a "block" lock against sleep while a transfer
// runs, a "delay" lock for sleep and shutdown while anything is to be saved, and its
// PrepareForShutdown and PrepareForSleep signals as events. Without logind (or a system bus)
// nothing is held, nothing is heard, and one line says so. GUI thread.
class PowerEvents : public QObject
{
    Q_OBJECT
public:
    PowerEvents(const QString &who, const QString &why, QObject *parent = nullptr);
    ~PowerEvents() override;

    // A transfer runs or a retry is pending: block sleep.
    void setTransferActive(bool active);
    // Something would be lost to a sleep or a shutdown now (a transfer, a pending retry, resume
    // data still being written, a quit under way): delay them.
    void setSaving(bool saving);
    // Between sleepStarting and resumed the delay lock is only let go, once nothing is left to
    // save, and never taken again: the machine is to sleep as soon as it can.
    bool isSleeping() const { return m_sleeping; }
    // The delay lock is held now.
    bool isDelaying() const { return m_delay.isHeld(); }

    // How long a shutdown or a sleep waits for the delay lock at most: logind's
    // InhibitDelayMaxUSec, read when the events are first listened to (5 s until it answers).
    int delayLimitMs() const { return m_delayLimitMs; }

    static constexpr int defaultDelayLimitMs = 5000;

signals:
    // The machine shuts down (or reboots) once the delay lock goes, or after limitMs.
    void shutdownStarting(int limitMs);
    // The machine sleeps once the delay lock goes, or after limitMs.
    void sleepStarting(int limitMs);
    // The machine woke up.
    void resumed();

private slots:
    void onPrepareForShutdown(bool starting);
    void onPrepareForSleep(bool starting);

private:
    void listen();
    void readDelayLimit();
    void syncDelayLock();

    DesktopServiceNotice m_notice;
    SleepInhibitor m_block;
    SleepInhibitor m_delay;
    bool m_saving = false;
    bool m_sleeping = false;
    bool m_listening = false;
    int m_delayLimitMs = defaultDelayLimitMs;
};
