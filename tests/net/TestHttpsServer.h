#pragma once
#include "TestCertificates.h"

#include <QUrl>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

// A small HTTPS server on 127.0.0.1 for the engine's tests: fixed API answers under /api/ and
// file bodies under /files/ with ETag, Last-Modified, Range and If-Range, plus fault modes.
class TestHttpsServer
{
public:
    struct Fault
    {
        std::int64_t dropAfter = -1;  // close the connection after this many body bytes
        std::int64_t stallAfter = -1; // stop sending after this many body bytes...
        int stallMs = 5000;           // ...for this long, then drop the connection
        bool ignoreRange = false;     // answer every request with 200 and the whole body
        int status = 0;               // answer with this status and a short text body
        int chunkDelayMs = 0;         // pause between chunks
        std::size_t chunkSize = 16384;
        bool noLength = false;    // chunked body without Content-Length
        std::string contentRange; // sent instead of the real Content-Range on a 206
    };
    struct Hit
    {
        std::string path;
        std::string range;
        std::string ifRange;
        int status = 0;
        std::int64_t bytesSent = 0;
        int remotePort = 0;
    };

    explicit TestHttpsServer(const TestCertificates &certificates);
    ~TestHttpsServer();

    bool start();
    void stop();
    int port() const { return m_port; }
    QUrl url(const QString &path) const;

    void setApi(const std::string &path, int status, std::string body, int delayMs = 0);
    void setFile(const std::string &name, std::string content, std::string etag,
                 std::string lastModified = "Wed, 21 Oct 2015 07:28:00 GMT");
    void setFault(const std::string &name, const Fault &fault);
    void clearFault(const std::string &name) { setFault(name, Fault{}); }
    std::vector<Hit> hits() const;
    void clearHits();

private:
    struct Api
    {
        int status = 200;
        std::string body;
        int delayMs = 0;
    };
    struct File
    {
        std::shared_ptr<const std::string> content;
        std::string etag;
        std::string lastModified;
        Fault fault;
    };

    void install();
    std::size_t addHit(Hit hit);
    void addSent(std::size_t index, std::int64_t bytes);
    // Sleeps up to `ms`; false when the server stops meanwhile.
    bool pause(int ms);

    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopCondition;
    bool m_stopping = false;
    std::map<std::string, Api> m_apis;
    std::map<std::string, File> m_files;
    std::vector<Hit> m_hits;
};
