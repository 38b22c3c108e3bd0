#pragma once
#include "Catalog.h"
#include "Faults.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What one answer of a file body works from: taken under the lock, used without it.
struct FileSnapshot
{
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t seed = 0;
    std::string path;                         // a real file; empty: bytes or generated from seed
    std::shared_ptr<const std::string> bytes; // held in memory; null: path or generated
    std::string etag;                         // quoted; empty: no ETag
    std::time_t mtime = 0;
    std::vector<FileFault> faults;
    unsigned clears = 0; // the file's clear count when the snapshot was taken

    const FileFault *fault(FileFault::Kind kind) const;
};

// Everything that changes at run time: faults, content changes, download tokens, the update
// answer. Shared by all listener threads and the control reader; every member takes the lock.
class ServiceState
{
public:
    ServiceState(Catalog catalog, std::string signingKey);

    // The immutable part: purchases, titles, identifiers.
    const Catalog &catalog() const { return m_catalog; }
    const std::string &signingKey() const { return m_signingKey; }

    // consumeOnce: a GET uses up the file's once-faults; HEAD does not.
    std::optional<FileSnapshot> snapshot(const std::string &name, bool consumeOnce);
    std::uint64_t currentSize(const std::string &name);
    bool hasFile(const std::string &name);

    // Adds a file outside the catalogue, or replaces its content, keeping its faults: bytes held
    // in memory with the validators given. The engine's test server fills its files this way.
    void putFile(const std::string &name, std::shared_ptr<const std::string> bytes, std::string etag,
                 std::time_t mtime);

    std::string issueToken(const std::string &name);
    enum class TokenCheck {
        Valid,
        Expired,
        Unknown
    };
    TokenCheck checkToken(const std::string &token, const std::string &name);
    void expireTokens();

    bool setFileFault(const std::string &name, const FileFault &fault);
    bool clearFileFaults(const std::string &name);
    // Clears the file's faults (a stalled answer goes on) and sets these instead, in one step.
    bool replaceFileFaults(const std::string &name, const std::vector<FileFault> &faults);
    bool changeFile(const std::string &name, std::optional<std::uint64_t> seed);
    bool hasFault(const std::string &name, FileFault::Kind kind);

    void setApiFault(const std::string &script, const ApiFault &fault);
    void clearApiFault(const std::string &script);
    std::optional<ApiFault> takeApiFault(const std::string &script);
    bool hasApiFault(const std::string &script, ApiFault::Mode mode);

    AppVersion appVersion();
    void setAppVersion(const AppVersion &v);

    // Waits while condition() holds, until the deadline or shutdown. condition runs under the
    // lock and must not call back into this object. Returns false on shutdown.
    bool waitWhile(const std::function<bool()> &condition, std::chrono::steady_clock::time_point deadline);
    bool stopping();
    void stop();

    // Lock-free variants of the queries, for use inside waitWhile conditions.
    bool hasFaultLocked(const std::string &name, FileFault::Kind kind) const;
    bool hasApiFaultLocked(const std::string &script, ApiFault::Mode mode) const;
    unsigned clearsLocked(const std::string &name) const;
    unsigned apiClearsLocked(const std::string &script) const;

private:
    struct FileRuntime
    {
        std::uint64_t seed = 0;
        std::uint64_t size = 0; // of generated content
        std::string path;       // a real file, until its content is changed
        std::shared_ptr<const std::string> bytes;
        std::string etag; // of bytes
        std::time_t mtime = 0;
        std::vector<FileFault> faults;
        unsigned clears = 0;
    };
    struct TokenInfo
    {
        std::string name;
        unsigned epoch = 0;
    };

    std::string directTokenLocked(const std::string &name) const;

    Catalog m_catalog;
    std::string m_signingKey;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, FileRuntime> m_files;
    std::map<std::string, TokenInfo> m_tokens;
    std::map<std::string, ApiFault> m_apiFaults;
    std::map<std::string, unsigned> m_apiClears;
    AppVersion m_appVersion;
    unsigned m_epoch = 0;
    bool m_stopping = false;
};
