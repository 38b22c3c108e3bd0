#pragma once
#include "CurlHandles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class CaBundle;
class CurlTransfer;

// The single libcurl worker thread. It owns the multi handle (and with it the connection cache
// shared by API calls and file bodies) and runs every easy handle. Other threads hand it work
// as commands through a guarded queue and curl_multi_wakeup; nothing on the worker waits for
// the GUI thread.
class CurlEngine
{
public:
    using Command = std::function<void()>;

    // The process-wide engine, started on first use.
    static std::shared_ptr<CurlEngine> shared();
    // Stops the process-wide engine (also done when the QCoreApplication goes away). Transfers
    // in flight are abandoned without callbacks; returns when the worker has ended.
    static void shutdownShared();

    CurlEngine();
    ~CurlEngine();
    CurlEngine(const CurlEngine &) = delete;
    CurlEngine &operator=(const CurlEngine &) = delete;

    // Queues `command` for the worker. False (and the command is dropped) once stopping began.
    bool post(Command command);
    // Runs `command` on the worker and waits for it; on the worker it runs at once. False when
    // the engine has stopped and the command did not run.
    bool runAndWait(Command command);
    bool isWorkerThread() const;
    void stop();

    // Worker thread only. A borrowed `transfer` must stay alive and in place until finished()
    // or abandoned() was called, or remove() took it back. An owned one is destroyed after
    // its finished() or abandoned() returns, or by remove().
    void add(CurlTransfer *transfer);
    void add(std::unique_ptr<CurlTransfer> transfer);
    void remove(CurlTransfer *transfer);
    // Any thread: the engine resumes the held body of the transfer with this serial, if it
    // still runs. False once stopping began.
    bool resumeBodyLater(std::uint64_t serial);

private:
    struct Entry
    {
        CurlTransfer *transfer = nullptr;
        std::unique_ptr<CurlTransfer> owned;
    };

    void run();
    void addEntry(CurlTransfer *transfer, std::unique_ptr<CurlTransfer> owned);
    void runCommands();
    void collectFinished();
    void sweep();
    void finish(CURL *easy, CURLcode code);
    void abandonAll();

    CurlMultiPtr m_multi;
    // Worker thread only, like every handle it is applied to.
    std::unique_ptr<CaBundle> m_trust;
    std::unordered_map<CURL *, Entry> m_active;

    mutable std::mutex m_mutex;
    std::vector<Command> m_queue;
    bool m_stopRequested = false;
    std::thread::id m_workerId;
    std::thread m_worker;
};
