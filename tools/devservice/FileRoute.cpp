#include "FileRoute.h"

#include "BodyStream.h"
#include "HttpDate.h"
#include "RequestLog.h"
#include "ServiceState.h"

#include <httplib.h>

#include <charconv>
#include <limits>
#include <optional>

namespace {
// A range as the client asked for it, not yet fitted to a file size. Either first is set and
// suffix is unused, or first is absent and suffix counts bytes from the end.
struct ByteRange
{
    std::optional<std::uint64_t> first; // absent: a suffix range
    std::optional<std::uint64_t> last;  // absent: to the end
    std::uint64_t suffix = 0;
};

// Takes digits only, up to the end of the text: "12x" stops early, "-1" is no unsigned number and
// a value beyond 64 bits gives an error code, so these return false.
bool parseNumber(const std::string &s, std::uint64_t &out)
{
    if (s.empty())
        return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// One "bytes=" range. Several ranges, or anything unusual, count as no range: the whole body.
std::optional<ByteRange> parseRange(std::string value)
{
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    if (value.size() < 6 || value.compare(0, 6, "bytes=") != 0 || value.find(',') != std::string::npos)
        return std::nullopt;
    const std::string spec = value.substr(6);
    const auto dash = spec.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    ByteRange r;
    // "bytes=-500" leaves a empty and asks for the last 500 bytes; "bytes=-" fails because b is
    // empty too.
    if (a.empty()) {
        if (!parseNumber(b, r.suffix))
            return std::nullopt;
        return r;
    }
    std::uint64_t first = 0;
    if (!parseNumber(a, first))
        return std::nullopt;
    r.first = first;
    if (!b.empty()) {
        std::uint64_t last = 0;
        // A reversed range such as "bytes=9-5" is treated as malformed and gets the whole body,
        // not a 416.
        if (!parseNumber(b, last) || last < first)
            return std::nullopt;
        r.last = last;
    }
    return r;
}

// RFC 9110 If-Range: an entity tag matches only strongly; a date only when exactly equal.
bool ifRangeMatches(const std::string &value, const FileSnapshot &file)
{
    if (value.empty())
        return false;
    if (value.front() == '"')
        return value == file.etag;
    if (value.compare(0, 2, "W/") == 0)
        return false;
    const auto t = HttpDate::parse(value);
    return t && *t == file.mtime;
}

// Returns the null log of an answer without a streamed body.
std::shared_ptr<const RequestLog> plainAnswer(httplib::Response &res, int status, const std::string &text)
{
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
    return nullptr;
}
}

std::shared_ptr<const RequestLog> FileRoute::handle(const httplib::Request &req, httplib::Response &res)
{
    // This route does its own range handling; the library must not apply the range again.
    const_cast<httplib::Request &>(req).ranges.clear();

    const std::string rest = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    std::string name = rest;
    if (m_access == Access::Token) {
        const auto slash = rest.find('/');
        const std::string token = slash == std::string::npos ? std::string() : rest.substr(0, slash);
        name = slash == std::string::npos ? rest : rest.substr(slash + 1);
        if (token.empty() || name.empty() || name.find('/') != std::string::npos)
            return plainAnswer(res, 403, "a download address needs a token: /files/<token>/<name>");
        if (!m_state.hasFile(name))
            return plainAnswer(res, 404, "no such file");
        switch (m_state.checkToken(token, name)) {
        case ServiceState::TokenCheck::Valid:
            break;
        case ServiceState::TokenCheck::Expired:
            return plainAnswer(res, 403, "download address expired");
        case ServiceState::TokenCheck::Unknown:
            return plainAnswer(res, 403, "unknown download token");
        }
    } else if (!m_state.hasFile(name)) {
        return plainAnswer(res, 404, "no such file");
    }

    const bool isGet = req.method == "GET";
    auto snap = m_state.snapshot(name, isGet);
    if (!snap)
        return plainAnswer(res, 404, "file is gone");
    if (const FileFault *st = snap->fault(FileFault::Kind::Status)) {
        if (const FileFault *wait = snap->fault(FileFault::Kind::RetryAfter))
            res.set_header("Retry-After", std::to_string(wait->value));
        return plainAnswer(res, static_cast<int>(st->value), "fault status " + std::to_string(st->value));
    }
    if (const FileFault *redirect = snap->fault(FileFault::Kind::Redirect)) {
        res.set_header("Location", redirect->text + req.target);
        return plainAnswer(res, 302, "moved");
    }

    const bool endless = snap->fault(FileFault::Kind::Endless) != nullptr;
    const bool noLength = endless || snap->fault(FileFault::Kind::NoLength) != nullptr;
    const bool ignoreRange = noLength || snap->fault(FileFault::Kind::IgnoreRange) != nullptr;
    const std::uint64_t size = snap->size;

    const FileFault *endAfter = snap->fault(FileFault::Kind::EndAfter);
    const FileFault *lengthFault = snap->fault(FileFault::Kind::Length);
    const FileFault *validators = snap->fault(FileFault::Kind::Validators);
    const std::int64_t validatorMode = validators ? validators->value : -1;
    if (!snap->etag.empty()) { // content held in memory may come without one
        if (validatorMode == FileFault::ValidatorsWeak)
            res.set_header("ETag", "W/" + snap->etag);
        else if (validatorMode < 0)
            res.set_header("ETag", snap->etag);
    }
    if (validatorMode != FileFault::ValidatorsNone)
        res.set_header("Last-Modified", HttpDate::format(snap->mtime));
    if (!noLength)
        res.set_header("Accept-Ranges", "bytes");
    else if (req.method == "HEAD")
        res.set_header("Accept-Ranges", "none"); // the library adds "bytes" to a HEAD answer otherwise

    std::uint64_t start = 0;
    std::uint64_t length = size;
    int status = 200;
    if (!ignoreRange && req.has_header("Range")) {
        const auto range = parseRange(req.get_header_value("Range"));
        const bool validatorOk = !req.has_header("If-Range") || snap->fault(FileFault::Kind::IgnoreIfRange)
            || ifRangeMatches(req.get_header_value("If-Range"), *snap);
        if (range && validatorOk) {
            std::uint64_t first = 0, last = 0;
            bool satisfiable = size > 0;
            if (range->first) {
                first = *range->first;
                satisfiable = satisfiable && first < size;
                last = range->last ? std::min(*range->last, size - 1) : size - 1;
            } else {
                satisfiable = satisfiable && range->suffix > 0;
                first = range->suffix >= size ? 0 : size - range->suffix;
                last = size - 1;
            }
            if (!satisfiable) {
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return plainAnswer(res, 416, "range not satisfiable");
            }
            start = first;
            length = last - first + 1;
            status = 206;
            const std::string truth = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/"
                + std::to_string(size);
            const FileFault *lie = snap->fault(FileFault::Kind::ContentRange);
            res.set_header("Content-Range", lie ? lie->text : truth);
        }
    }

    // Cut-short answers: a clean end after N bytes, or a Content-Length of N.
    if (endAfter)
        length = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(endAfter->value));
    if (lengthFault)
        length = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(lengthFault->value));
    if (endless)
        length = std::numeric_limits<std::uint64_t>::max();

    res.status = status;
    auto log = std::make_shared<RequestLog>(req);
    log->setStatus(status);
    auto stream = std::make_shared<BodyStream>(m_state, std::move(*snap), start, length, log);
    // The releaser runs when the library is done with the answer, sent fully or not.
    auto releaser = [log, print = m_access == Access::Token](bool) {
        if (print)
            log->print();
    };
    const char *type = "application/octet-stream";
    if (noLength || endAfter) {
        res.set_chunked_content_provider(
            type,
            [stream](size_t offset, httplib::DataSink &sink) {
                if (offset >= stream->length()) {
                    sink.done();
                    return true;
                }
                return stream->writeNext(offset, sink);
            },
            releaser);
    } else if (length == 0) {
        // Nothing to stream; the library's own log line reports the answer.
        res.set_content(std::string(), type);
        return nullptr;
    } else {
        res.set_content_provider(
            static_cast<size_t>(length), type,
            [stream](size_t offset, size_t, httplib::DataSink &sink) { return stream->writeNext(offset, sink); },
            releaser);
    }
    return log;
}
