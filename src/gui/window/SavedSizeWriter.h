#pragma once
#include <QHash>
#include <QString>
#include <QVariantMap>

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
// Readers of the size map see every value set so far by reading through pending()/overlay(),
// or by calling flush() first.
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
    // The value set last for the identifier and not yet written: none when nothing is pending;
    // a pending removal is a present optional holding none.
    std::optional<std::optional<QString>> pending(const QString &identifier) const;
    // `sizeMap` (as read from the settings) with every pending value applied.
    void overlay(QVariantMap &sizeMap) const;

private:
    void run();

    Apply m_apply;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    QHash<QString, std::optional<QString>> m_pending;
    QHash<QString, std::optional<QString>> m_writing; // the batch being written now
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once everything above exists
};
