#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace httplib {
struct Request;
}

// The REQUEST line of one answered request, printed once the answer is done so that the
// number of body bytes sent is known:
//   REQUEST <method> <raw target> range=<Range or -> if-range=<If-Range or -> sent=<n> status=<code>
// The target keeps its percent-encoding; header values have blanks and '%' percent-encoded.
class RequestLog
{
public:
    explicit RequestLog(const httplib::Request &req);

    void setStatus(int status) { m_status = status; }
    void addSent(std::uint64_t n) { m_sent += n; }
    // Body bytes written so far; another thread may still be adding to it.
    std::uint64_t sent() const { return m_sent.load(); }
    void print() const;

    static void printFor(const httplib::Request &req, int status, std::uint64_t sent);

private:
    std::string m_prefix;
    std::atomic<int> m_status{0};
    std::atomic<std::uint64_t> m_sent{0};
};
