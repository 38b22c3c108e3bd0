#pragma once
#include "BlockPool.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Writes a partial's body on a thread of its own, in blocks of about 1 MiB, so that the transfer
// thread goes on receiving and decrypting while the page cache takes the last block. The thread
// starts with the first block handed over: a body of at most one block is written by finish(),
// on the transfer thread, which would wait for the writer there anyway. At most
// MaxInFlight bytes wait at a time; a full writer says so (hasRoomFor) and calls `drained` on its
// own thread once half of that has gone, which must not block (it posts to the engine).
// The transfer thread calls everything but `drained`; the descriptor stays open until the
// writer is gone. Blocks come from, and go back to, one pool of the process (blocks()), so a
// new download fills pages already in memory.
class PartialWriter
{
public:
    static constexpr size_t BlockSize = size_t(1) << 20;
    static constexpr size_t MaxInFlight = size_t(8) << 20;

    // The process's written blocks waiting for the next writer: at most MaxInFlight of them.
    static BlockPool &blocks();

    PartialWriter(int fd, qint64 offset, std::function<void()> drained);
    // Drops what was not written yet and joins the thread (if it started).
    ~PartialWriter();
    PartialWriter(const PartialWriter &) = delete;
    PartialWriter &operator=(const PartialWriter &) = delete;

    enum class Room {
        Yes,
        Wait,  // `size` more bytes would pass the limit: hold them back; `drained` follows
        Failed // a write failed (error())
    };
    Room roomFor(size_t size);
    void append(const char *data, size_t size);
    // Hands the block being filled over when its first byte came more than `age` before `now`:
    // a slow body still reaches the file (and the journal) soon.
    void handOverOlderThan(std::chrono::steady_clock::time_point now, std::chrono::milliseconds age);
    // Hands the block being filled over and waits until everything handed over is written
    // (at most MaxInFlight bytes); false when a write failed.
    bool finish();
    // The end of the bytes that reached the file, as an offset in it.
    qint64 writtenEnd() const;
    // errno of the write that failed, 0 while none has.
    int error() const;

private:
    using Block = BlockPool::Block;
    void handOver();
    // finish() before any hand-over: the block being filled goes to the file on this thread.
    void writeFilling();
    void run();

    const int m_fd;
    const std::function<void()> m_drained;

    Block m_filling; // transfer thread only, like the time of its first byte
    std::chrono::steady_clock::time_point m_fillingSince;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // work for the writer, or its end
    std::condition_variable m_idle; // the queue went empty
    std::deque<Block> m_queue;
    size_t m_queued = 0;        // bytes in m_queue and in the block being written
    qint64 m_writeEnd;          // where the next block goes
    qint64 m_writtenEnd;
    int m_error = 0;
    bool m_waitingForRoom = false;
    bool m_stopping = false;
    bool m_writing = false;
    std::thread m_thread; // transfer thread only; started by the first handOver()
};
