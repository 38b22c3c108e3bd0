/*
 * Checks that closures handed to the main queue run later, on the main thread, and in the order in
 * which each thread queued them. The tests wait with the QTRY macros, which keep processing the
 * main thread's events meanwhile. The closures refer to locals of the test, so a test has to see
 * them run before it returns.
 */
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <vector>

class TestMainQueue : public QObject
{
    Q_OBJECT

private slots:
    void runsLaterInOrder()
    {
        std::vector<int> order;
        for (int i = 0; i < 100; ++i)
            MainQueue::async([&order, i] { order.push_back(i); });
        QVERIFY(order.empty()); // nothing runs inside async()
        QTRY_COMPARE(order.size(), size_t(100));
        for (int i = 0; i < 100; ++i)
            QCOMPARE(order[size_t(i)], i);
    }

    void keepsEachThreadsOrder()
    {
        constexpr int perThread = 2000;
        std::vector<std::pair<int, int>> received; // touched on the GUI thread only
        // The vector needs no lock while the closures keep to the main thread; this counter is
        // atomic because it records the very case where they do not.
        std::atomic<int> offMainThread{0};
        auto producer = [&](int thread) {
            return QThread::create([&, thread] {
                for (int i = 0; i < perThread; ++i)
                    MainQueue::async([&, thread, i] {
                        if (!MainQueue::isMainThread())
                            ++offMainThread;
                        received.emplace_back(thread, i);
                    });
            });
        };
        std::unique_ptr<QThread> first(producer(0));
        std::unique_ptr<QThread> second(producer(1));
        first->start();
        second->start();
        QVERIFY(first->wait(10000));
        QVERIFY(second->wait(10000));
        // The main thread was blocked in wait() until here, so its closures get their turn only
        // now: 2 * 2000 = 4000 entries.
        QTRY_COMPARE(received.size(), size_t(2 * perThread));
        QCOMPARE(offMainThread.load(), 0);
        int next[2] = {0, 0};
        // The two threads may interleave freely; only the order within each one is checked.
        for (const auto &[thread, i] : received) {
            QCOMPARE(i, next[thread]);
            ++next[thread];
        }
    }

    void asyncAfterRunsOnTheMainThread()
    {
        bool ran = false;
        bool onMain = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            // The worker ends without running an event loop, so the delay cannot depend on that
            // thread. ran is set last: once it is seen, onMain is valid.
            MainQueue::asyncAfter(20, [&] {
                onMain = MainQueue::isMainThread();
                ran = true;
            });
        }));
        worker->start();
        QVERIFY(worker->wait(10000));
        QTRY_VERIFY(ran);
        QVERIFY(onMain);
    }

    void isMainThread()
    {
        QVERIFY(MainQueue::isMainThread());
        // Starts as true, so a worker that never ran fails the check.
        bool inWorker = true;
        std::unique_ptr<QThread> worker(QThread::create([&] { inWorker = MainQueue::isMainThread(); }));
        worker->start();
        QVERIFY(worker->wait(10000));
        QVERIFY(!inWorker);
    }

    void emptyWorkIsIgnored()
    {
        // Each empty closure is queued before a marker that runs after its time has come: had
        // it been kept, the process would have ended with std::bad_function_call by then.
        bool afterEmpty = false;
        bool afterEmptyTimer = false;
        MainQueue::async({});
        MainQueue::async([&] { afterEmpty = true; });
        MainQueue::asyncAfter(20, {});
        MainQueue::asyncAfter(60, [&] { afterEmptyTimer = true; });
        QTRY_VERIFY(afterEmpty);
        QTRY_VERIFY(afterEmptyTimer);
    }
};

QTEST_GUILESS_MAIN(TestMainQueue)
#include "tst_mainqueue.moc"
