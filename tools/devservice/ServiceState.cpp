/*
 * Holds the files, their faults, the download tokens and the API faults behind one mutex, shared
 * by the request threads and whoever changes them. Answers work on copies taken under the lock
 * (snapshot, takeApiFault), so a later change does not alter them. Changes to files and faults
 * notify m_changed, and waitWhile sleeps on it until its condition ends, the deadline passes or
 * stop is called. Methods ending in Locked expect the caller to hold the mutex.
 */
#include "ServiceState.h"

#include "BodyGenerator.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/stat.h>

namespace {
std::string hex64(std::uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}
}

// The pointer leads into this snapshot's own list and is valid only as long as that list is.
const FileFault *FileSnapshot::fault(FileFault::Kind kind) const
{
    for (const auto &f : faults) {
        if (f.kind == kind)
            return &f;
    }
    return nullptr;
}

ServiceState::ServiceState(Catalog catalog, std::string signingKey)
    : m_catalog(std::move(catalog))
    , m_signingKey(std::move(signingKey))
{
    for (const auto &p : m_catalog.purchases) {
        for (const auto &f : p.files) {
            FileRuntime rt;
            rt.seed = f.seed;
            rt.size = f.size;
            rt.path = f.path;
            rt.mtime = f.mtime;
            // emplace keeps the first entry when the catalog lists the same file name twice.
            m_files.emplace(f.name, rt);
        }
    }
    m_appVersion = m_catalog.appver;
}

// Content comes from the first source that is set: a file on disk, bytes in memory, or a generator
// seed. The faults are copied before the once faults are erased, so this answer still sees them. A
// failed stat returns earlier and uses up none.
std::optional<FileSnapshot> ServiceState::snapshot(const std::string &name, bool consumeOnce)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(name);
    if (it == m_files.end())
        return std::nullopt;
    FileRuntime &rt = it->second;
    FileSnapshot s;
    s.name = name;
    s.seed = rt.seed;
    s.faults = rt.faults;
    s.clears = rt.clears;
    if (!rt.path.empty()) {
        struct stat st
        {
        };
        if (::stat(rt.path.c_str(), &st) != 0)
            return std::nullopt;
        s.path = rt.path;
        s.size = static_cast<std::uint64_t>(st.st_size);
        s.mtime = st.st_mtime;
        const auto ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ULL
            + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
        // Built from modification time in nanoseconds, size and inode, so a rewrite within one
        // second or a swapped file can change the tag although Last-Modified stays the same.
        s.etag = "\"p" + hex64(ns) + "-" + hex64(s.size) + "-" + hex64(static_cast<std::uint64_t>(st.st_ino)) + "\"";
    } else if (rt.bytes) {
        s.bytes = rt.bytes; // shared, never written again: a replacement is a new string
        s.size = rt.bytes->size();
        s.mtime = rt.mtime;
        s.etag = rt.etag;
    } else {
        s.size = rt.size;
        s.mtime = rt.mtime;
        // Derived from seed and size alone, so the same content keeps its tag across restarts,
        // while a new seed changes it.
        s.etag = "\"g" + hex64(BodyGenerator::mix(rt.seed ^ (s.size * BodyGenerator::kGolden))) + "\"";
    }
    if (consumeOnce) {
        std::erase_if(rt.faults, [](const FileFault &f) { return f.once; });
    }
    return s;
}

std::uint64_t ServiceState::currentSize(const std::string &name)
{
    const auto s = snapshot(name, false);
    return s ? s->size : 0;
}

bool ServiceState::hasFile(const std::string &name)
{
    std::lock_guard lock(m_mutex);
    return m_files.count(name) != 0;
}

void ServiceState::putFile(const std::string &name, std::shared_ptr<const std::string> bytes, std::string etag,
                           std::time_t mtime)
{
    std::lock_guard lock(m_mutex);
    // A new name is created; an existing one keeps its faults and clear count. The path must go,
    // since snapshot prefers it to bytes.
    FileRuntime &rt = m_files[name];
    rt.path.clear();
    rt.bytes = std::move(bytes);
    rt.size = rt.bytes ? rt.bytes->size() : 0; // none: an empty file
    rt.etag = std::move(etag);
    rt.mtime = mtime;
    m_changed.notify_all();
}

std::string ServiceState::directTokenLocked(const std::string &name) const
{
    // Nothing is stored for a direct token: it is recomputed from key, epoch and name. The epoch
    // makes expireTokens change it, and an outdated one then counts as Unknown, not Expired.
    const std::string material = m_signingKey + ":" + std::to_string(m_epoch) + ":" + name;
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(material), QCryptographicHash::Md5);
    return "d" + digest.toHex().left(16).toStdString();
}

std::string ServiceState::issueToken(const std::string &name)
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lock(m_mutex);
    std::string token;
    do {
        token = "t" + hex64(rng());
    } while (m_tokens.count(token));
    m_tokens[token] = TokenInfo{name, m_epoch};
    return token;
}

ServiceState::TokenCheck ServiceState::checkToken(const std::string &token, const std::string &name)
{
    std::lock_guard lock(m_mutex);
    if (token == directTokenLocked(name))
        return TokenCheck::Valid;
    const auto it = m_tokens.find(token);
    // A token is good for one name only; used with another it is reported as unknown.
    if (it == m_tokens.end() || it->second.name != name)
        return TokenCheck::Unknown;
    return it->second.epoch == m_epoch ? TokenCheck::Valid : TokenCheck::Expired;
}

void ServiceState::expireTokens()
{
    std::lock_guard lock(m_mutex);
    // Issued tokens stay in the map with their old epoch, which is how checkToken can tell expired
    // from unknown.
    ++m_epoch;
}

bool ServiceState::setFileFault(const std::string &name, const FileFault &fault)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(name);
    if (it == m_files.end())
        return false;
    auto &faults = it->second.faults;
    std::erase_if(faults, [&](const FileFault &f) { return f.kind == fault.kind; });
    faults.push_back(fault);
    m_changed.notify_all();
    return true;
}

bool ServiceState::clearFileFaults(const std::string &name)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(name);
    if (it == m_files.end())
        return false;
    it->second.faults.clear();
    // The count shows that a clear took place even if the same fault is set again before a waiter
    // looks.
    ++it->second.clears;
    m_changed.notify_all();
    return true;
}

bool ServiceState::replaceFileFaults(const std::string &name, const std::vector<FileFault> &faults)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(name);
    if (it == m_files.end())
        return false;
    it->second.faults = faults;
    ++it->second.clears;
    m_changed.notify_all();
    return true;
}

// Gives the file new content under the same name and keeps its faults. If the stored date and the
// clock both stand at 1000, the new date is 1001.
bool ServiceState::changeFile(const std::string &name, std::optional<std::uint64_t> seed)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(name);
    if (it == m_files.end())
        return false;
    FileRuntime &rt = it->second;
    // A real file is never written to: it turns into generated content of the same size, as
    // content held in memory does.
    if (!rt.path.empty()) {
        struct stat st
        {
        };
        // The stored date may be older than the file's real one, and the new date must be later
        // than what clients were given.
        if (::stat(rt.path.c_str(), &st) == 0)
            rt.mtime = st.st_mtime;
        rt.path.clear();
    }
    rt.bytes.reset();
    rt.etag.clear();
    rt.seed = seed ? *seed : BodyGenerator::nextSeed(rt.seed);
    // HTTP dates have one-second steps: the new date must differ from the old one.
    rt.mtime = std::max(std::time(nullptr), rt.mtime + 1);
    m_changed.notify_all();
    return true;
}

bool ServiceState::hasFault(const std::string &name, FileFault::Kind kind)
{
    std::lock_guard lock(m_mutex);
    return hasFaultLocked(name, kind);
}

bool ServiceState::hasFaultLocked(const std::string &name, FileFault::Kind kind) const
{
    const auto it = m_files.find(name);
    if (it == m_files.end())
        return false;
    return std::any_of(it->second.faults.begin(), it->second.faults.end(),
                       [&](const FileFault &f) { return f.kind == kind; });
}

unsigned ServiceState::clearsLocked(const std::string &name) const
{
    const auto it = m_files.find(name);
    return it == m_files.end() ? 0 : it->second.clears;
}

void ServiceState::setApiFault(const std::string &script, const ApiFault &fault)
{
    std::lock_guard lock(m_mutex);
    m_apiFaults[script] = fault;
    m_changed.notify_all();
}

void ServiceState::clearApiFault(const std::string &script)
{
    std::lock_guard lock(m_mutex);
    m_apiFaults.erase(script);
    ++m_apiClears[script];
    m_changed.notify_all();
}

std::optional<ApiFault> ServiceState::takeApiFault(const std::string &script)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_apiFaults.find(script);
    if (it == m_apiFaults.end())
        return std::nullopt;
    ApiFault f = it->second;
    // The copy carries the clear count of this moment, so a clear that comes later can be noticed
    // by comparing.
    f.clears = apiClearsLocked(script);
    if (f.once)
        m_apiFaults.erase(it);
    return f;
}

unsigned ServiceState::apiClearsLocked(const std::string &script) const
{
    const auto it = m_apiClears.find(script);
    return it == m_apiClears.end() ? 0 : it->second;
}

bool ServiceState::hasApiFault(const std::string &script, ApiFault::Mode mode)
{
    std::lock_guard lock(m_mutex);
    return hasApiFaultLocked(script, mode);
}

bool ServiceState::hasApiFaultLocked(const std::string &script, ApiFault::Mode mode) const
{
    const auto it = m_apiFaults.find(script);
    return it != m_apiFaults.end() && it->second.mode == mode;
}

AppVersion ServiceState::appVersion()
{
    std::lock_guard lock(m_mutex);
    return m_appVersion;
}

void ServiceState::setAppVersion(const AppVersion &v)
{
    std::lock_guard lock(m_mutex);
    m_appVersion = v;
}

bool ServiceState::waitWhile(const std::function<bool()> &condition, std::chrono::steady_clock::time_point deadline)
{
    // The condition runs with m_mutex held, so it must use the Locked checks; hasFault would lock
    // again. True can also mean that the deadline passed, so the caller must look which it was;
    // false means only that the service is stopping.
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return m_stopping || !condition(); });
    return !m_stopping;
}

bool ServiceState::stopping()
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void ServiceState::stop()
{
    std::lock_guard lock(m_mutex);
    // Nothing here resets the flag, so later waits return false at once.
    m_stopping = true;
    m_changed.notify_all();
}
