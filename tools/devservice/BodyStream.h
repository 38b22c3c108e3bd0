#pragma once
#include "ServiceState.h"
#include "posix/FileDescriptor.h"

#include <chrono>
#include <memory>
#include <vector>

namespace httplib {
class DataSink;
}
class RequestLog;

// Streams one answer's body (a byte range of a real file, of bytes in memory or of generated
// content) in small pieces, applying the file's faults: drop, stall, throttle. Runs on a
// listener thread; holds a snapshot, never the lock.
class BodyStream
{
public:
    BodyStream(ServiceState &state, FileSnapshot file, std::uint64_t start, std::uint64_t length,
               std::shared_ptr<RequestLog> log);
    BodyStream(const BodyStream &) = delete;
    BodyStream &operator=(const BodyStream &) = delete;

    // Writes the next piece at offset (relative to the answer body). false closes the connection.
    bool writeNext(std::uint64_t offset, httplib::DataSink &sink);
    std::uint64_t length() const { return m_length; }

private:
    bool waitUntil(std::chrono::steady_clock::time_point when);
    bool stall();
    bool readBytes(std::uint64_t fileOffset, std::size_t n);

    ServiceState &m_state;
    FileSnapshot m_file;
    std::uint64_t m_start;
    std::uint64_t m_length;
    std::shared_ptr<RequestLog> m_log;
    std::vector<unsigned char> m_buffer;
    std::chrono::steady_clock::time_point m_began;
    std::uint64_t m_pacedFrom = 0; // body offset where the current pacing period began
    bool m_stallDone = false;
    FileDescriptor m_fileDescriptor; // opened on the first read of a real file
};
