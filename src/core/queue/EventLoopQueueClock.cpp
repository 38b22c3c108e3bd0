/*
 * Gives the queue driver one-shot timers, a blocking wait, UTC time and random numbers from Qt. A
 * timer stays in the map under its handle until it fires or is stopped, whichever takes it out
 * first.
 */
#include "EventLoopQueueClock.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

EventLoopQueueClock::~EventLoopQueueClock()
{
    // The timers are children of m_context and go with it; none fires from here on.
    m_timers.clear();
}

void EventLoopQueueClock::waitWhileStopping(int minimumMs, int limitMs, const std::function<bool()> &done)
{
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    // The minimum wins: with 200 and 1000, `done` is not asked before 200 ms, then about every 50
    // ms until 1000.
    while (elapsed.elapsed() < minimumMs || (!done() && elapsed.elapsed() < limitMs)) {
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

int EventLoopQueueClock::startTimer(int milliseconds, std::function<void()> fire)
{
    const int handle = m_nextHandle++;
    auto *timer = new QTimer(&m_context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &m_context, [this, handle, fire = std::move(fire)] {
        // Taken out before `fire` runs, so stopping this handle from inside it does nothing.
        // Deletion is deferred because the timer is still emitting.
        if (QTimer *fired = m_timers.take(handle))
            fired->deleteLater();
        fire();
    });
    m_timers.insert(handle, timer);
    timer->start(std::max(0, milliseconds));
    return handle;
}

void EventLoopQueueClock::stopTimer(int handle)
{
    if (QTimer *timer = m_timers.take(handle)) {
        timer->stop();
        timer->deleteLater();
    }
}

QDateTime EventLoopQueueClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

double EventLoopQueueClock::uniform()
{
    return QRandomGenerator::global()->generateDouble();
}
