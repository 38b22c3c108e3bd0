#pragma once
#include <QSet>
#include <QString>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class QSettings;

// The user's preferences, kept in one settings file. The file is read once; calls read and
// change a copy in memory under one lock, so the GUI thread and the transfer thread may both use
// it without touching the disk. Changes reach the file on a writer thread of its own, at most
// once a second (a burst of progress reports costs one write), and at once on sync(), when the
// application object goes and when the process exits normally. A crash loses at most the last
// second of changes; the resume journals keep the downloaded bytes themselves.
// Values of simple types come back from the file as texts in a later process ("false", "12");
// maps keep their types.
class UserDefaults
{
public:
    static UserDefaults &standard();
    // The settings file; under the user's config folder, named after the bundle identifier.
    static QString filePath();

    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    QString stringValue(const QString &key) const;  // empty when absent or not a text
    QVariantMap mapValue(const QString &key) const; // empty when absent or not a map
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Read-modify-write of one map entry under the lock (the resume-size map is shared).
    void setMapEntry(const QString &key, const QString &entry, const QVariant &value);
    void removeMapEntry(const QString &key, const QString &entry);
    // A map whose values are all texts (the resume-size map), checked once and then kept so:
    // no call walks the whole map again. A value of another kind counts as no such map; a
    // change replaces it with a new map.
    std::optional<QString> textMapEntry(const QString &key, const QString &entry) const;
    QVariantMap textMap(const QString &key) const; // empty when there is no such map
    // Sets the entry's text, or with none removes the entry.
    void setTextMapEntry(const QString &key, const QString &entry, const std::optional<QString> &text);
    // Writes every change not yet in the file, now, in the calling thread.
    void sync();

    // Tests: writes what is pending, then forgets the copy so the next call reads the settings
    // file again (as a new process would).
    static void resetForTesting();
    // Tests: how many times this process has written the file.
    static int fileWritesForTesting();

    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

private:
    UserDefaults();
    // Under m_mutex.
    void loadLocked() const;
    bool isTextMapLocked(const QString &key) const;
    void changedLocked(const QString &key);
    // Writes the changed keys into the file. Takes m_writeMutex, then m_mutex only to copy them
    // out: the disk is never touched under m_mutex, so callers do not wait for it.
    void writeChanges();
    void runWriter();

    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable QString m_path;
    mutable QVariantMap m_values;
    mutable QSet<QString> m_textMaps; // keys known to hold a map whose values are all texts
    QSet<QString> m_changed;          // keys whose value in the file is out of date: starts a write
    QSet<QString> m_unwritten;        // keys of a write that failed: go with the next one
    int m_fileWrites = 0;

    // One writer of the file at a time: the writer thread, sync() and the exit paths.
    std::mutex m_writeMutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_lastWrite{};
    std::thread m_writer; // last: starts once everything above exists
};
