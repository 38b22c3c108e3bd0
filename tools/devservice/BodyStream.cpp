/*
 * Produces an answer body piece by piece: each writeNext() call picks a piece size, lets the
 * file's faults shorten, delay or end it, reads the bytes and hands them to the sink. Bytes come
 * from memory, from a real file or from the generator, addressed by absolute file offset. The
 * pacing clock and its starting offset carry over between calls and are reset together after a
 * stall, so calls must come in order of offset.
 */
#include "BodyStream.h"

#include "BodyGenerator.h"
#include "RequestLog.h"

#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {
// Also the size of the buffer, so no piece may be larger than this.
constexpr std::size_t kPiece = 256 * 1024;
// A stalled answer gives up after this long, so an abandoned connection frees its thread.
constexpr auto kStallLimit = std::chrono::minutes(10);
}

BodyStream::BodyStream(ServiceState &state, FileSnapshot file, std::uint64_t start, std::uint64_t length,
                       std::shared_ptr<RequestLog> log)
    : m_state(state)
    , m_file(std::move(file))
    , m_start(start)
    , m_length(length)
    , m_log(std::move(log))
    , m_buffer(kPiece)
    , m_began(std::chrono::steady_clock::now())
{
}

// A time already past returns true at once; false means only that the service is stopping.
bool BodyStream::waitUntil(std::chrono::steady_clock::time_point when)
{
    // Sleeps in short steps so that shutdown is never held up by a slow answer.
    while (std::chrono::steady_clock::now() < when) {
        if (m_state.stopping())
            return false;
        const auto left = when - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
    return true;
}

bool BodyStream::stall()
{
    // Holds the connection open, sending nothing, until the file's faults are cleared.
    const unsigned clears = m_file.clears;
    const std::string name = m_file.name;
    const auto deadline = std::chrono::steady_clock::now() + kStallLimit;
    ServiceState &state = m_state;
    const bool running = state.waitWhile([&] { return state.clearsLocked(name) == clears; }, deadline);
    if (!running || std::chrono::steady_clock::now() >= deadline)
        return false;
    // Restarts the pacing clock, so the time spent stalled does not count as credit for a burst of
    // throttled bytes.
    m_began = std::chrono::steady_clock::now();
    return true;
}

bool BodyStream::readBytes(std::uint64_t fileOffset, std::size_t n)
{
    // Past its end an endless body goes on with bytes generated from the file's seed.
    if (fileOffset >= m_file.size && m_file.fault(FileFault::Kind::Endless)) {
        BodyGenerator::fill(m_file.seed, fileOffset, m_buffer.data(), n);
        return true;
    }
    if (m_file.bytes) {
        // The offset is tested first because the subtraction is unsigned and would wrap. With 100
        // bytes, offset 90 and n 20, only 10 remain and the read fails.
        if (fileOffset > m_file.bytes->size() || n > m_file.bytes->size() - fileOffset)
            return false;
        std::memcpy(m_buffer.data(), m_file.bytes->data() + fileOffset, n);
        return true;
    }
    if (m_file.path.empty()) {
        BodyGenerator::fill(m_file.seed, fileOffset, m_buffer.data(), n);
        return true;
    }
    if (!m_fileDescriptor.isOpen()) {
        m_fileDescriptor.reset(::open(m_file.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!m_fileDescriptor.isOpen())
            return false;
    }
    std::size_t done = 0;
    // pread() may return fewer bytes than asked, so the loop continues until the piece is
    // complete.
    while (done < n) {
        const ssize_t r = ::pread(m_fileDescriptor.get(), m_buffer.data() + done, n - done,
                                  static_cast<off_t>(fileOffset + done));
        if (r <= 0)
            return false; // the file shrank or vanished: never pad an answer with invented bytes
        done += static_cast<std::size_t>(r);
    }
    return true;
}

bool BodyStream::writeNext(std::uint64_t offset, httplib::DataSink &sink)
{
    if (m_state.stopping() || offset >= m_length)
        return false;
    std::uint64_t n = std::min<std::uint64_t>(m_length - offset, kPiece);
    // Keeps a piece from straddling the end of the file, since readBytes() picks one source per
    // piece. With size 100 and start 40, the first piece is cut to 60 bytes and the next is
    // generated.
    if (m_file.fault(FileFault::Kind::Endless) && m_start + offset < m_file.size)
        n = std::min<std::uint64_t>(n, m_file.size - (m_start + offset)); // the file's own bytes first

    // Tested before the stall, so a drop limit at or below the stall limit ends the body without
    // stalling.
    if (const FileFault *drop = m_file.fault(FileFault::Kind::DropAfter)) {
        const auto limit = static_cast<std::uint64_t>(drop->value);
        if (offset >= limit)
            return false;
        n = std::min(n, limit - offset);
    }
    // Pieces before the limit are cut to end exactly on it, so the stall begins at that byte. The
    // flag lets it happen once per body.
    if (const FileFault *st = m_file.fault(FileFault::Kind::StallAfter); st && !m_stallDone) {
        const auto limit = static_cast<std::uint64_t>(st->value);
        if (offset >= limit) {
            m_stallDone = true;
            if (!stall())
                return false;
            m_pacedFrom = offset;
        } else {
            n = std::min(n, limit - offset);
        }
    }
    if (const FileFault *th = m_file.fault(FileFault::Kind::Throttle)) {
        const auto rate = static_cast<std::uint64_t>(th->value);
        // A piece holds at most a twentieth of a second of data, but at least one byte. At a rate
        // of 200000 that is 10000 bytes, and the piece at offset 10000 is due after 50 ms.
        n = std::min(n, std::max<std::uint64_t>(1, rate / 20));
        // Pace by the bytes already sent: the next piece leaves when they are "paid for".
        const auto due = m_began + std::chrono::microseconds((offset - m_pacedFrom) * 1000000ULL / rate);
        if (!waitUntil(due))
            return false;
    }
    // Sends single bytes, with the value as milliseconds per byte: at 200, the byte five places
    // after the pacing start is due after one second. If a throttle is set too, both waits apply.
    if (const FileFault *trickle = m_file.fault(FileFault::Kind::Trickle)) {
        n = 1;
        const auto due = m_began
            + std::chrono::milliseconds((offset - m_pacedFrom) * static_cast<std::uint64_t>(trickle->value));
        if (!waitUntil(due))
            return false;
    }
    if (!readBytes(m_start + offset, static_cast<std::size_t>(n)))
        return false;
    if (!sink.write(reinterpret_cast<const char *>(m_buffer.data()), static_cast<std::size_t>(n)))
        return false;
    // Counted only after the sink accepted the piece, so a failed write is not logged as sent.
    m_log->addSent(n);
    return true;
}
