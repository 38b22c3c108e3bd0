/*
 * Runs an HTTPS server on the loopback address whose answers a test can change while it runs.
 * Requests under /api/ are answered from m_apis, those under /files/ by m_files out of what
 * m_state holds, and both kinds leave a hit for the test to read back. Handlers run on the
 * listener's threads, so m_mutex guards m_apis and m_hits. startTrusted() is the way to get an
 * instance, and the environment it sets stays in place after the server is gone.
 */
#include "TestHttpsServer.h"

#include "FileRoute.h"
#include "HttpDate.h"
#include "LoopbackListener.h"
#include "RequestLog.h"
#include "ServiceServer.h"
#include "ServiceState.h"

#include <QFile>
#include <httplib.h>

#include <chrono>

using namespace Qt::StringLiterals;

std::unique_ptr<TestHttpsServer> TestHttpsServer::startTrusted(QString *why)
{
    // Set for the whole process, and so passed on to the child processes that tests start.
    qputenv("no_proxy", "127.0.0.1,localhost");
    auto certificates = std::make_unique<TestCertificates>();
    if (!certificates->create(why))
        return nullptr;
    qputenv("TORVANE_CA_FILE", QFile::encodeName(certificates->caPem()));
    // The constructor is private, out of reach for std::make_unique.
    std::unique_ptr<TestHttpsServer> server(new TestHttpsServer(std::move(certificates)));
    if (!server->start()) {
        *why = u"the test server cannot listen on 127.0.0.1"_s;
        return nullptr;
    }
    return server;
}

// Members are built in the order the header declares them, so m_certificates and m_state are ready
// for the members made from them. The routes are installed before start(), so no request can
// arrive ahead of them.
TestHttpsServer::TestHttpsServer(std::unique_ptr<TestCertificates> certificates)
    : m_certificates(std::move(certificates))
    , m_state(std::make_unique<ServiceState>(Catalog{}, std::string()))
    , m_files(std::make_unique<FileRoute>(*m_state, FileRoute::Access::Open))
    , m_listener(std::make_unique<LoopbackListener>(
          std::make_unique<httplib::SSLServer>(QFile::encodeName(m_certificates->leafPem()).constData(),
                                               QFile::encodeName(m_certificates->leafKey()).constData())))
{
    install();
}

TestHttpsServer::~TestHttpsServer()
{
    stop();
}

bool TestHttpsServer::start()
{
    return m_listener->start();
}

void TestHttpsServer::stop()
{
    // Wakes stalled bodies and delayed answers first: the listener waits for its threads.
    m_state->stop();
    m_listener->stop();
}

int TestHttpsServer::port() const
{
    return m_listener->port();
}

QUrl TestHttpsServer::url(const QString &path) const
{
    // The path follows the port directly and must begin with a slash. It is put in last, so a
    // percent sign in it is not taken for a placeholder.
    return QUrl(u"https://127.0.0.1:%1%2"_s.arg(port()).arg(path));
}

// The path is compared whole, /api/ included. Setting it again replaces the answer for later
// requests; one that is being delayed has its own copy.
void TestHttpsServer::setApi(const std::string &path, int status, std::string body, int delayMs)
{
    std::lock_guard lock(m_mutex);
    m_apis[path] = Api{status, std::move(body), delayMs};
}

void TestHttpsServer::setFile(const std::string &name, std::string content, std::string etag,
                              const std::string &lastModified)
{
    const auto date = HttpDate::parse(lastModified);
    // qFatal() does not return, so the date below has a value.
    if (!date)
        qFatal("TestHttpsServer: \"%s\" is not an HTTP date", lastModified.c_str());
    m_state->putFile(name, std::make_shared<const std::string>(std::move(content)), std::move(etag), *date);
}

// Each field has its own value for "not set": -1 for the two offsets, where 0 is a real position,
// and 0 for status and pace. setStall(name, 300000) thus gives a list of one StallAfter with value
// 300000, and Fault{} gives an empty list, which is how clearFault() works.
void TestHttpsServer::setFault(const std::string &name, const Fault &fault)
{
    std::vector<FileFault> faults;
    const auto add = [&faults](FileFault::Kind kind, std::int64_t value = 0, std::string text = {}) {
        FileFault f;
        f.kind = kind;
        f.value = value;
        f.text = std::move(text);
        faults.push_back(std::move(f));
    };
    if (fault.dropAfter >= 0)
        add(FileFault::Kind::DropAfter, fault.dropAfter);
    if (fault.stallAfter >= 0)
        add(FileFault::Kind::StallAfter, fault.stallAfter);
    if (fault.ignoreRange)
        add(FileFault::Kind::IgnoreRange);
    if (fault.status != 0)
        add(FileFault::Kind::Status, fault.status);
    if (fault.bytesPerSecond > 0)
        add(FileFault::Kind::Throttle, fault.bytesPerSecond);
    if (fault.noLength)
        add(FileFault::Kind::NoLength);
    if (!fault.contentRange.empty())
        add(FileFault::Kind::ContentRange, 0, fault.contentRange);
    m_state->replaceFileFaults(name, faults);
}

std::vector<TestHttpsServer::Hit> TestHttpsServer::hits() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Hit> hits;
    hits.reserve(m_hits.size());
    for (const Logged &logged : m_hits) {
        hits.push_back(logged.hit);
        // Read at this moment, since the count can still grow. API hits have no log and keep 0.
        if (logged.body)
            hits.back().bytesSent = static_cast<std::int64_t>(logged.body->sent());
    }
    return hits;
}

void TestHttpsServer::clearHits()
{
    // A body still going out counts on in its own log, which nobody reads any more.
    std::lock_guard lock(m_mutex);
    m_hits.clear();
}

void TestHttpsServer::addHit(Hit hit, std::shared_ptr<const RequestLog> body)
{
    std::lock_guard lock(m_mutex);
    m_hits.push_back(Logged{std::move(hit), std::move(body)});
}

void TestHttpsServer::install()
{
    httplib::Server &server = m_listener->server();
    // Applied first, so that the keep-alive time set below is the one that holds.
    ServiceServer::configure(server);
    // stop() waits for an idle kept-alive connection up to this long: shorter than the service's.
    server.set_keep_alive_timeout(5);
    server.Get(R"(/api/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
        Api api;
        bool found;
        {
            // Copied out under the lock, so that the delay below does not block setApi(), hits()
            // or other requests.
            std::lock_guard lock(m_mutex);
            auto it = m_apis.find(req.path);
            found = it != m_apis.end();
            if (found)
                api = it->second;
        }
        // Logged before the delay, so a test can see a call that is still held. The status is the
        // planned one, even if the server stops meanwhile.
        addHit(Hit{req.path, {}, {}, found ? api.status : 404, 0, req.remote_port});
        if (!found) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(api.delayMs);
        // The condition stays true, so the wait ends at the deadline or when m_state is stopped;
        // false is taken to mean the latter.
        if (api.delayMs > 0 && !m_state->waitWhile([] { return true; }, until)) {
            res.status = 503; // the server stops
            return;
        }
        res.status = api.status;
        res.set_content(api.body, "application/json");
    });

    server.Get(R"(/files/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
        Hit hit{req.path, req.get_header_value("Range"), req.get_header_value("If-Range"), 0, 0, req.remote_port};
        // The status is known only after the route has filled in the response, hence the 0 in the
        // hit until then.
        auto body = m_files->handle(req, res);
        // Logged before the body goes out, so a client that has it all finds its hit.
        hit.status = res.status;
        addHit(std::move(hit), std::move(body));
    });
}
