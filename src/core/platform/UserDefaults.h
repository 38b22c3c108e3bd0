#pragma once
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

class QSettings;

// The user's preferences, kept in one settings file. Every call takes one lock, so the GUI
// thread and the transfer thread may both use it.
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
    QSettings &settings() const;

    mutable std::mutex m_mutex;
    mutable std::unique_ptr<QSettings> m_settings;
};
