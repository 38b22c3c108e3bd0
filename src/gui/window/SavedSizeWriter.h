#pragma once
#include <QHash>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Writes the saved-size entries of progress reports on a thread of its own. Each write of the
// size map rewrites and flushes the whole settings file, which costs milliseconds: more than a
// progress report may take on the GUI thread. Only the latest value per identifier is kept while
// a write is under way, so a burst of reports costs one write.
//
// Order: values set from one thread are written in order per identifier (the last one wins).
// Readers of the size map that must see every value set so far call flush() first.
class SavedSizeWriter
{
public:
    using Apply = std::function<void(const QString &identifier, const std::optional<QString> &size)>;

    // `apply` runs on the writer's thread; by default ZubDownloader::setSavedResumeFileSize.
    explicit SavedSizeWriter(Apply apply = {});
    // Writes what is still pending, then stops the thread.
    ~SavedSizeWriter();
    SavedSizeWriter(const SavedSizeWriter &) = delete;
    SavedSizeWriter &operator=(const SavedSizeWriter &) = delete;

    // Sets (or, with none, removes) the identifier's entry, later. Returns at once.
    void set(const QString &identifier, const std::optional<QString> &size);
    // Returns when everything set so far has been written.
    void flush();

private:
    void run();

    Apply m_apply;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    QHash<QString, std::optional<QString>> m_pending;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once everything above exists
};
