#include "TestHttpsServer.h"

#include <httplib.h>

#include <chrono>

TestHttpsServer::TestHttpsServer(const TestCertificates &certificates)
    : m_server(std::make_unique<httplib::SSLServer>(certificates.leafPem().toLocal8Bit().constData(),
                                                    certificates.leafKey().toLocal8Bit().constData()))
{
    install();
}

TestHttpsServer::~TestHttpsServer()
{
    stop();
}

bool TestHttpsServer::start()
{
    if (!m_server->is_valid())
        return false;
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void TestHttpsServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopCondition.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

QUrl TestHttpsServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void TestHttpsServer::setApi(const std::string &path, int status, std::string body, int delayMs)
{
    std::lock_guard lock(m_mutex);
    m_apis[path] = Api{status, std::move(body), delayMs};
}

void TestHttpsServer::setFile(const std::string &name, std::string content, std::string etag, std::string lastModified)
{
    std::lock_guard lock(m_mutex);
    File &file = m_files[name];
    file.content = std::make_shared<const std::string>(std::move(content));
    file.etag = std::move(etag);
    file.lastModified = std::move(lastModified);
}

void TestHttpsServer::setFault(const std::string &name, const Fault &fault)
{
    std::lock_guard lock(m_mutex);
    m_files[name].fault = fault;
}

std::vector<TestHttpsServer::Hit> TestHttpsServer::hits() const
{
    std::lock_guard lock(m_mutex);
    return m_hits;
}

void TestHttpsServer::clearHits()
{
    std::lock_guard lock(m_mutex);
    m_hits.clear();
}

std::size_t TestHttpsServer::addHit(Hit hit)
{
    std::lock_guard lock(m_mutex);
    m_hits.push_back(std::move(hit));
    return m_hits.size() - 1;
}

void TestHttpsServer::addSent(std::size_t index, std::int64_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (index < m_hits.size())
        m_hits[index].bytesSent += bytes;
}

bool TestHttpsServer::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_stopCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void TestHttpsServer::install()
{
    m_server->Get(R"(/api/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
        Api api;
        bool found;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_apis.find(req.path);
            found = it != m_apis.end();
            if (found)
                api = it->second;
        }
        addHit(Hit{req.path, {}, {}, found ? api.status : 404, 0, req.remote_port});
        if (!found) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        if (api.delayMs > 0 && !pause(api.delayMs)) {
            res.status = 503;
            return;
        }
        res.status = api.status;
        res.set_content(api.body, "application/json");
    });

    m_server->Get(R"(/files/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
        // The library would cut ranges out of every answer itself; this handler answers them.
        const_cast<httplib::Request &>(req).ranges.clear();
        File file;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_files.find(req.matches[1].str());
            if (it == m_files.end() || !it->second.content) {
                res.status = 404;
                return;
            }
            file = it->second;
        }
        const Fault fault = file.fault;
        const std::string range = req.get_header_value("Range");
        const std::string ifRange = req.get_header_value("If-Range");
        const auto content = file.content;
        const std::int64_t size = std::int64_t(content->size());
        Hit hit{req.path, range, ifRange, 200, 0, req.remote_port};

        if (fault.status) {
            hit.status = fault.status;
            addHit(hit);
            res.status = fault.status;
            res.set_content("failure", "text/plain");
            return;
        }
        std::int64_t start = 0;
        bool partial = false;
        if (!fault.ignoreRange && range.rfind("bytes=", 0) == 0 && range.back() == '-') {
            const bool validatorOk = ifRange.empty() || ifRange == file.etag || ifRange == file.lastModified;
            if (validatorOk) {
                start = std::stoll(range.substr(6, range.size() - 7));
                if (start >= size) {
                    hit.status = 416;
                    addHit(hit);
                    res.status = 416;
                    res.set_header("Content-Range", "bytes */" + std::to_string(size));
                    return;
                }
                partial = true;
            }
        }
        hit.status = partial ? 206 : 200;
        const std::size_t index = addHit(hit);
        res.status = hit.status;
        if (!file.etag.empty())
            res.set_header("ETag", file.etag);
        if (!file.lastModified.empty())
            res.set_header("Last-Modified", file.lastModified);
        res.set_header("Accept-Ranges", "bytes");
        if (partial) {
            res.set_header("Content-Range",
                           fault.contentRange.empty() ? "bytes " + std::to_string(start) + "-"
                                   + std::to_string(size - 1) + "/" + std::to_string(size)
                                                      : fault.contentRange);
        }
        const std::int64_t length = size - start;
        auto sent = std::make_shared<std::int64_t>(0);
        auto produce = [this, content, start, length, fault, index, sent](std::size_t, httplib::DataSink &sink) {
            if (*sent >= length) {
                sink.done();
                return true;
            }
            std::int64_t n = std::min<std::int64_t>(std::int64_t(fault.chunkSize), length - *sent);
            if (fault.dropAfter >= 0)
                n = std::min(n, fault.dropAfter - *sent);
            if (fault.stallAfter >= 0)
                n = std::min(n, fault.stallAfter - *sent);
            if (n <= 0) {
                if (fault.stallAfter >= 0 && *sent >= fault.stallAfter)
                    pause(fault.stallMs);
                return false; // drops the connection
            }
            if (fault.chunkDelayMs > 0 && !pause(fault.chunkDelayMs))
                return false;
            if (!sink.write(content->data() + start + *sent, std::size_t(n)))
                return false;
            *sent += n;
            addSent(index, n);
            return true;
        };
        if (fault.noLength) {
            res.set_chunked_content_provider("application/octet-stream", produce);
        } else {
            res.set_content_provider(
                std::size_t(length), "application/octet-stream",
                [produce](std::size_t offset, std::size_t, httplib::DataSink &sink) { return produce(offset, sink); });
        }
    });
}
