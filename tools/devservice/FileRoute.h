#pragma once
#include <string>

namespace httplib {
struct Request;
struct Response;
}
class ServiceState;

// GET and HEAD of /files/<token>/<name>: validators, byte ranges, If-Range, and the file faults.
class FileRoute
{
public:
    explicit FileRoute(ServiceState &state)
        : m_state(state)
    {
    }
    void handle(const httplib::Request &req, httplib::Response &res);

private:
    ServiceState &m_state;
};
