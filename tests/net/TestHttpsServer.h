#pragma once
#include "TestCertificates.h"

#include <QUrl>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FileRoute;
class LoopbackListener;
class RequestLog;
class ServiceState;

// A small HTTPS server on 127.0.0.1 for the engine's tests: fixed API answers under /api/ and
// file bodies under /files/<name>, served by the simulated service's file route (ETag,
// Last-Modified, Range, If-Range and its faults) without download tokens.
class TestHttpsServer
{
public:
    // Each field that is set becomes one of the service's file faults.
    struct Fault
    {
        std::int64_t dropAfter = -1;     // close the connection after this many body bytes
        std::int64_t stallAfter = -1;    // send this many body bytes, then nothing until the
                                         // file's fault is set or cleared again; then the rest
        bool ignoreRange = false;        // answer every request with 200 and the whole body
        int status = 0;                  // answer with this status and a short text body
        std::int64_t bytesPerSecond = 0; // pace the body
        bool noLength = false;           // chunked body without Content-Length
        std::string contentRange;        // sent instead of the real Content-Range on a 206
    };
    struct Hit
    {
        std::string path;
        std::string range;
        std::string ifRange;
        int status = 0;
        std::int64_t bytesSent = 0; // so far: a body may still be going out
        int remotePort = 0;
    };

    // Makes throw-away certificates, has the engine trust their CA (TORVANE_CA_FILE), keeps any
    // proxy of the environment away from 127.0.0.1 and starts listening: null, with why, when a
    // step fails.
    static std::unique_ptr<TestHttpsServer> startTrusted(QString *why);
    ~TestHttpsServer();

    void stop();
    int port() const;
    QUrl url(const QString &path) const;

    void setApi(const std::string &path, int status, std::string body, int delayMs = 0);
    // Adds the file or replaces its content; its fault stays. lastModified is an HTTP date.
    void setFile(const std::string &name, std::string content, std::string etag,
                 const std::string &lastModified = "Wed, 21 Oct 2015 07:28:00 GMT");
    // Replaces every fault of a file that has been set; a stalled answer goes on.
    void setFault(const std::string &name, const Fault &fault);
    void clearFault(const std::string &name) { setFault(name, Fault{}); }
    // The one fault most tests want: the body stops after `bytes` until the fault changes.
    void setStall(const std::string &name, std::int64_t bytes)
    {
        Fault stall;
        stall.stallAfter = bytes;
        setFault(name, stall);
    }
    std::vector<Hit> hits() const;
    void clearHits();

private:
    explicit TestHttpsServer(std::unique_ptr<TestCertificates> certificates);
    bool start();

    struct Api
    {
        int status = 200;
        std::string body;
        int delayMs = 0;
    };
    struct Logged
    {
        Hit hit;
        std::shared_ptr<const RequestLog> body; // counts a streamed body's bytes
    };

    void install();
    void addHit(Hit hit, std::shared_ptr<const RequestLog> body = nullptr);

    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<ServiceState> m_state;
    std::unique_ptr<FileRoute> m_files;
    std::unique_ptr<LoopbackListener> m_listener;

    mutable std::mutex m_mutex;
    std::map<std::string, Api> m_apis;
    std::vector<Logged> m_hits;
};
