#pragma once
#include <functional>

// The GUI thread's queue: closures run later on the thread of the QCoreApplication, in the
// order they were queued from any one thread. Safe to call from any thread.
class MainQueue
{
public:
    // Empty work is dropped.
    static void async(std::function<void()> work);
    // Runs after at least `milliseconds`, on the GUI thread.
    static void asyncAfter(int milliseconds, std::function<void()> work);
    static bool isMainThread();
};
