/*
 * Builds the request's part of the log line when the log is created and adds byte count and status
 * when it is printed, because those may still change while the body goes out.
 */
#include "RequestLog.h"

#include "OutputLines.h"

#include <httplib.h>

#include <cstdio>

namespace {
std::string escaped(const std::string &s, bool escapePercent)
{
    std::string out;
    for (unsigned char c : s) {
        // A space becomes %20. A percent sign is kept in the target, which is already encoded, and
        // becomes %25 in header values.
        if (c <= 0x20 || c >= 0x7f || (escapePercent && c == '%')) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string headerOrDash(const httplib::Request &req, const char *name)
{
    if (!req.has_header(name))
        return "-";
    const std::string v = escaped(req.get_header_value(name), true);
    // An empty header also prints as a dash, so the field is never blank.
    return v.empty() ? std::string("-") : v;
}
}

RequestLog::RequestLog(const httplib::Request &req)
{
    const std::string target = req.target.empty() ? req.path : req.target;
    m_prefix = "REQUEST " + escaped(req.method, false) + " " + escaped(target, false)
        + " range=" + headerOrDash(req, "Range") + " if-range=" + headerOrDash(req, "If-Range");
}

void RequestLog::print() const
{
    OutputLines::write(m_prefix + " sent=" + std::to_string(m_sent.load())
                       + " status=" + std::to_string(m_status.load()));
}

void RequestLog::printFor(const httplib::Request &req, int status, std::uint64_t sent)
{
    RequestLog log(req);
    log.setStatus(status);
    log.addSent(sent);
    log.print();
}
