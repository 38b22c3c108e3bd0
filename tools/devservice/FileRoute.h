#pragma once
#include <memory>
#include <string>

namespace httplib {
struct Request;
struct Response;
}
class RequestLog;
class ServiceState;

// GET and HEAD of /files/<token>/<name>: validators, byte ranges, If-Range, and the file faults.
class FileRoute
{
public:
    enum class Access {
        Token, // /files/<token>/<name>; a REQUEST line is printed when each streamed answer ends
        Open,  // /files/<name>, no token, nothing printed: for a test server that keeps its own log
    };

    explicit FileRoute(ServiceState &state, Access access = Access::Token)
        : m_state(state)
        , m_access(access)
    {
    }
    // The log of a streamed answer, counting its body bytes as they go out; null for an answer
    // without a streamed body.
    std::shared_ptr<const RequestLog> handle(const httplib::Request &req, httplib::Response &res);

private:
    ServiceState &m_state;
    Access m_access;
};
