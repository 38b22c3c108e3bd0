#include "EventLoopQueueClock.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

void EventLoopQueueClock::waitWhileStopping(int minimumMs, int limitMs, const std::function<bool()> &done)
{
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < minimumMs || (!done() && elapsed.elapsed() < limitMs)) {
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}
