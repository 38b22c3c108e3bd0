#include "MainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

void MainQueue::async(std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !work)
        return;
    // A queued invocation on the application object: posted events of one thread keep their order.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void MainQueue::asyncAfter(int milliseconds, std::function<void()> work)
{
    // Empty work would throw std::bad_function_call from inside the event loop when the timer fires.
    if (!work)
        return;
    async([milliseconds, work = std::move(work)]() mutable {
        QTimer::singleShot(milliseconds, QCoreApplication::instance(), std::move(work));
    });
}

bool MainQueue::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
