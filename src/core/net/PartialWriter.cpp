#include "PartialWriter.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <unistd.h>

namespace {
// A block goes to the file in pieces of this size: the page cache then takes pages whose zeroing
// is still in the processor's cache when the bytes are copied in (one large write makes it
// allocate, and zero, pages of the whole write first).
constexpr size_t WritePiece = 64 * 1024;

// Writes `block` at `at` in the file; returns how many bytes reached it, and in `failed` the
// errno that stopped it (0 when none did).
size_t writeAt(int fd, const std::vector<char> &block, qint64 at, int *failed)
{
    size_t done = 0;
    *failed = 0;
    while (done < block.size()) {
        const size_t piece = std::min(block.size() - done, WritePiece);
        const ssize_t n = ::pwrite(fd, block.data() + done, piece, off_t(at + qint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *failed = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    return done;
}
}

BlockPool &PartialWriter::blocks()
{
    // Never destroyed: a writer ended by a static's destructor at exit still gives its blocks back.
    static auto *pool = new BlockPool(BlockSize, MaxInFlight / BlockSize);
    return *pool;
}

PartialWriter::PartialWriter(int fd, qint64 offset, std::function<void()> drained)
    : m_fd(fd)
    , m_drained(std::move(drained))
    , m_writeEnd(offset)
    , m_writtenEnd(offset)
{
    m_filling = blocks().take();
}

PartialWriter::~PartialWriter()
{
    std::deque<Block> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_queue);
        m_queued = 0;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    BlockPool &pool = blocks();
    pool.giveBack(std::move(m_filling));
    for (Block &block : dropped)
        pool.giveBack(std::move(block));
}

PartialWriter::Room PartialWriter::roomFor(size_t size)
{
    // One lock for the check and the wish to be woken: the writer cannot drain (or fail) in
    // between and leave the transfer held for ever.
    std::lock_guard lock(m_mutex);
    if (m_error != 0)
        return Room::Failed;
    if (m_queued + m_filling.size() + size <= MaxInFlight)
        return Room::Yes;
    m_waitingForRoom = true;
    return Room::Wait;
}

void PartialWriter::append(const char *data, size_t size)
{
    while (size > 0) {
        // A full block goes when more bytes come (or at finish()), so that a body of one block
        // needs no thread at all.
        if (m_filling.size() >= BlockSize)
            handOver();
        if (m_filling.empty())
            m_fillingSince = std::chrono::steady_clock::now();
        const size_t take = std::min(size, BlockSize - m_filling.size());
        m_filling.insert(m_filling.end(), data, data + take);
        data += take;
        size -= take;
    }
}

void PartialWriter::handOverOlderThan(std::chrono::steady_clock::time_point now, std::chrono::milliseconds age)
{
    if (!m_filling.empty() && now - m_fillingSince > age)
        handOver();
}

void PartialWriter::handOver()
{
    if (m_filling.empty())
        return;
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "partial-writer");
            run();
        });
    }
    Block next = blocks().take();
    {
        std::lock_guard lock(m_mutex);
        m_queued += m_filling.size();
        m_queue.push_back(std::move(m_filling));
    }
    m_filling = std::move(next);
    m_wake.notify_one();
}

bool PartialWriter::finish()
{
    if (!m_thread.joinable()) {
        // Nothing was handed over yet: what was gathered is written here, as the thread would
        // while this waited for it.
        writeFilling();
        return error() == 0;
    }
    handOver();
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return (m_queue.empty() && !m_writing) || m_error != 0; });
    return m_error == 0;
}

void PartialWriter::writeFilling()
{
    if (m_filling.empty())
        return;
    qint64 at = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_error != 0)
            return;
        at = m_writeEnd;
    }
    int failed = 0;
    const size_t done = writeAt(m_fd, m_filling, at, &failed);
    m_filling.clear();
    std::lock_guard lock(m_mutex);
    m_writeEnd += qint64(done);
    m_writtenEnd = m_writeEnd;
    m_error = failed;
}

qint64 PartialWriter::writtenEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_writtenEnd;
}

int PartialWriter::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void PartialWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        Block block = std::move(m_queue.front());
        m_queue.pop_front();
        if (m_error != 0) {
            // Nothing goes after a failed block: it would land at the wrong place.
            m_queued = 0;
            m_idle.notify_all();
            lock.unlock();
            blocks().giveBack(std::move(block));
            lock.lock();
            continue;
        }
        m_writing = true;
        const qint64 at = m_writeEnd;
        lock.unlock();

        int failed = 0;
        const size_t done = writeAt(m_fd, block, at, &failed);
        const size_t blockBytes = block.size();
        blocks().giveBack(std::move(block));

        lock.lock();
        m_writing = false;
        // The bytes a failed block got into the file count (the write said so); nothing after them.
        m_writeEnd += qint64(done);
        m_writtenEnd = m_writeEnd;
        if (failed != 0) {
            m_error = failed;
            m_queue.clear();
        }
        m_queued = failed == 0 ? m_queued - blockBytes : 0;
        const bool idle = m_queue.empty();
        const bool wake = m_waitingForRoom && (failed != 0 || m_queued <= MaxInFlight / 2);
        if (wake)
            m_waitingForRoom = false;
        if (idle || failed != 0)
            m_idle.notify_all();
        if (wake) {
            // Unlocked: the callback posts to the engine, which takes locks of its own.
            lock.unlock();
            m_drained();
            lock.lock();
        }
    }
}
