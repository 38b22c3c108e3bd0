#pragma once
#include <QString>
#include <QVariant>

#include <mutex>

class QSettings;

// The user's preferences, kept in one settings file. Every call takes one lock, so the GUI
// thread and the transfer thread may both use it; every change is written to the file before
// the call returns (resume bookkeeping must survive a crash). Values of simple types come back
// from the file as texts in a later process ("false", "12"); maps keep their types.
class UserDefaults
{
public:
    static UserDefaults &standard();
    // The settings file; under the user's config folder, named after the bundle identifier.
    static QString filePath();

    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    QString stringValue(const QString &key) const;   // empty when absent or not a text
    QVariantMap mapValue(const QString &key) const;  // empty when absent or not a map
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Read-modify-write of one map entry under the lock (the resume-size map is shared).
    void setMapEntry(const QString &key, const QString &entry, const QVariant &value);
    void removeMapEntry(const QString &key, const QString &entry);
    void sync();

    // Tests: forget the open file so the next call reads the settings file again.
    static void resetForTesting();

private:
    UserDefaults();
    // Runs `work` on a settings object for the file, under the lock. The object never outlives
    // the call: a QSettings kept around would flush itself from its thread's event loop, outside
    // the lock.
    template<typename Work>
    auto withSettings(Work &&work) const;
    static void reportWriteError(const QSettings &settings);

    mutable std::mutex m_mutex;
};
