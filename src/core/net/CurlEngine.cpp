#include "CurlEngine.h"

#include "CaBundle.h"
#include "CurlTransfer.h"

#include <QCoreApplication>

#include <condition_variable>

#include <pthread.h>

namespace {
struct SharedEngine
{
    std::mutex mutex;
    std::shared_ptr<CurlEngine> engine;
    // Stopped engines stay allocated until exit, so the last reference to one can never be
    // dropped on its own worker thread (which could not join itself).
    std::vector<std::shared_ptr<CurlEngine>> retired;
    bool postRoutineAdded = false;
    ~SharedEngine()
    {
        // Program exit without a QCoreApplication: still end the worker before statics go.
        if (engine)
            engine->stop();
    }
};

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

SharedEngine &sharedEngine()
{
    // libcurl (and the TLS library's exit handlers) first, so that at exit the engine's worker
    // ends before they are torn down.
    globalInit();
    static SharedEngine s;
    return s;
}

void shutdownFromApplication()
{
    CurlEngine::shutdownShared();
}

constexpr int IdleWaitMs = 5000;
// While transfers run the loop comes round at least this often: idle checks, progress, journals.
constexpr int BusyWaitMs = 100;
}

std::shared_ptr<CurlEngine> CurlEngine::shared()
{
    SharedEngine &s = sharedEngine();
    std::lock_guard lock(s.mutex);
    if (!s.engine) {
        s.engine = std::make_shared<CurlEngine>();
        if (!s.postRoutineAdded && QCoreApplication::instance()) {
            qAddPostRoutine(&shutdownFromApplication);
            s.postRoutineAdded = true;
        }
    }
    return s.engine;
}

void CurlEngine::shutdownShared()
{
    SharedEngine &s = sharedEngine();
    std::shared_ptr<CurlEngine> engine;
    {
        std::lock_guard lock(s.mutex);
        engine = std::move(s.engine);
        s.postRoutineAdded = false;
    }
    if (!engine)
        return;
    engine->stop();
    std::lock_guard lock(s.mutex);
    s.retired.push_back(std::move(engine));
}

CurlEngine::CurlEngine()
{
    globalInit();
    m_multi.reset(curl_multi_init());
    m_trust = std::make_unique<CaBundle>();
    m_worker = std::thread([this] {
        pthread_setname_np(pthread_self(), "curl-engine");
        run();
    });
    std::lock_guard lock(m_mutex);
    m_workerId = m_worker.get_id();
}

CurlEngine::~CurlEngine()
{
    stop();
}

bool CurlEngine::post(Command command)
{
    std::lock_guard lock(m_mutex);
    if (m_stopRequested)
        return false;
    m_queue.push_back(std::move(command));
    curl_multi_wakeup(m_multi.get());
    return true;
}

bool CurlEngine::runAndWait(Command command)
{
    if (isWorkerThread()) {
        command();
        return true;
    }
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool done = false;
    const bool posted = post([&] {
        command();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCondition.notify_all();
    });
    if (!posted)
        return false;
    // The worker runs every queued command before it ends, so this wait always ends.
    std::unique_lock lock(doneMutex);
    doneCondition.wait(lock, [&] { return done; });
    return true;
}

bool CurlEngine::isWorkerThread() const
{
    std::lock_guard lock(m_mutex);
    return std::this_thread::get_id() == m_workerId;
}

void CurlEngine::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopRequested) {
            m_stopRequested = true;
            curl_multi_wakeup(m_multi.get());
        }
    }
    if (std::this_thread::get_id() == m_worker.get_id())
        return; // stopping from a callback: the loop ends after this round
    if (m_worker.joinable())
        m_worker.join();
}

void CurlEngine::add(CurlTransfer *transfer)
{
    addEntry(transfer, nullptr);
}

void CurlEngine::add(std::unique_ptr<CurlTransfer> transfer)
{
    CurlTransfer *raw = transfer.get();
    addEntry(raw, std::move(transfer));
}

void CurlEngine::addEntry(CurlTransfer *transfer, std::unique_ptr<CurlTransfer> owned)
{
    CURL *easy = transfer->easy();
    if (!easy) {
        transfer->finished(CURLE_OUT_OF_MEMORY);
        return;
    }
    m_trust->apply(easy);
    const CURLMcode rc = curl_multi_add_handle(m_multi.get(), easy);
    if (rc != CURLM_OK) {
        transfer->finished(CURLE_FAILED_INIT);
        return;
    }
    m_active[easy] = Entry{transfer, std::move(owned)};
}

void CurlEngine::remove(CurlTransfer *transfer)
{
    auto it = m_active.find(transfer->easy());
    if (it == m_active.end())
        return;
    curl_multi_remove_handle(m_multi.get(), it->first);
    Entry entry = std::move(it->second);
    m_active.erase(it);
    // An owned transfer dies here; callers drop their pointer to it.
}

bool CurlEngine::resumeBodyLater(std::uint64_t serial)
{
    // Posting wakes the loop through curl_multi_wakeup; the transfer is looked up on the worker,
    // so a transfer that ended in the meantime is simply not found.
    return post([this, serial] {
        CurlTransfer *found = nullptr;
        for (const auto &entry : m_active) {
            if (entry.second.transfer->serial() == serial)
                found = entry.second.transfer;
        }
        // Outside the walk: the bytes it hands over may end transfers.
        if (found)
            found->resumeBody();
    });
}

void CurlEngine::run()
{
    for (;;) {
        runCommands();
        bool stopping;
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stopRequested;
        }
        if (stopping) {
            runCommands(); // those queued before the stop
            break;
        }
        int running = 0;
        curl_multi_perform(m_multi.get(), &running);
        collectFinished();
        sweep();
        curl_multi_poll(m_multi.get(), nullptr, 0, m_active.empty() ? IdleWaitMs : BusyWaitMs, nullptr);
    }
    abandonAll();
}

void CurlEngine::runCommands()
{
    std::vector<Command> commands;
    {
        std::lock_guard lock(m_mutex);
        commands.swap(m_queue);
    }
    for (Command &command : commands)
        command();
}

void CurlEngine::collectFinished()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE)
            finish(message->easy_handle, message->data.result);
    }
}

void CurlEngine::sweep()
{
    const auto now = CurlTransfer::Clock::now();
    // A poll() may end or start other transfers: walk a snapshot and look each one up again.
    std::vector<CURL *> handles;
    handles.reserve(m_active.size());
    for (const auto &entry : m_active)
        handles.push_back(entry.first);
    for (CURL *easy : handles) {
        auto it = m_active.find(easy);
        if (it == m_active.end())
            continue;
        CurlTransfer *transfer = it->second.transfer;
        if (transfer->idleExpired(now)) {
            transfer->markIdleTimeout();
            finish(easy, CURLE_OPERATION_TIMEDOUT);
            continue;
        }
        transfer->poll(now);
    }
}

void CurlEngine::finish(CURL *easy, CURLcode code)
{
    auto it = m_active.find(easy);
    if (it == m_active.end())
        return;
    curl_multi_remove_handle(m_multi.get(), easy);
    if (it->second.transfer->followRedirect(code)) {
        if (curl_multi_add_handle(m_multi.get(), easy) == CURLM_OK)
            return;
        code = CURLE_FAILED_INIT;
    }
    Entry entry = std::move(it->second);
    m_active.erase(it);
    entry.transfer->finished(code);
    // entry.owned (if any) is destroyed here, after its last callback.
}

void CurlEngine::abandonAll()
{
    while (!m_active.empty()) {
        auto it = m_active.begin();
        curl_multi_remove_handle(m_multi.get(), it->first);
        Entry entry = std::move(it->second);
        m_active.erase(it);
        entry.transfer->abandoned();
    }
}
