#pragma once
#include "Catalog.h"
#include "Faults.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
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
    std::string path; // empty: generated from seed
    std::string etag; // quoted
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
        bool pathBacked = false;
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
