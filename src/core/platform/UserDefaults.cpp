#include "UserDefaults.h"

#include "BuildSettings.h"
#include "LineOutput.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

UserDefaults::UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

QString UserDefaults::filePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(BuildSettings::bundleId() + QStringLiteral(".conf"));
}

template<typename Work>
auto UserDefaults::withSettings(Work &&work) const
{
    std::lock_guard lock(m_mutex);
    // Qt caches the parsed file between objects and re-reads it only when it changed on disk.
    QSettings settings(filePath(), QSettings::IniFormat);
    return work(settings);
}

void UserDefaults::reportWriteError(const QSettings &settings)
{
    // The change stays in memory for this process; the caller goes on.
    if (settings.status() != QSettings::NoError)
        LineOutput::printLine(QStringLiteral("Error : the settings file %1 could not be written")
                                  .arg(settings.fileName()));
}

QVariant UserDefaults::value(const QString &key, const QVariant &fallback) const
{
    return withSettings([&](QSettings &s) { return s.value(key, fallback); });
}

QString UserDefaults::stringValue(const QString &key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QVariantMap UserDefaults::mapValue(const QString &key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

bool UserDefaults::contains(const QString &key) const
{
    return withSettings([&](QSettings &s) { return s.contains(key); });
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    withSettings([&](QSettings &s) {
        s.setValue(key, value);
        s.sync();
        reportWriteError(s);
    });
}

void UserDefaults::remove(const QString &key)
{
    withSettings([&](QSettings &s) {
        if (!s.contains(key))
            return;
        s.remove(key);
        s.sync();
        reportWriteError(s);
    });
}

void UserDefaults::setMapEntry(const QString &key, const QString &entry, const QVariant &value)
{
    withSettings([&](QSettings &s) {
        QVariantMap map = s.value(key).toMap();
        map.insert(entry, value);
        s.setValue(key, map);
        s.sync();
        reportWriteError(s);
    });
}

void UserDefaults::removeMapEntry(const QString &key, const QString &entry)
{
    withSettings([&](QSettings &s) {
        QVariantMap map = s.value(key).toMap();
        if (map.remove(entry) == 0)
            return;
        s.setValue(key, map);
        s.sync();
        reportWriteError(s);
    });
}

void UserDefaults::sync()
{
    withSettings([](QSettings &s) { s.sync(); });
}

void UserDefaults::resetForTesting()
{
    // Nothing is held open between calls; the lock orders this after any call in flight.
    UserDefaults &d = standard();
    std::lock_guard lock(d.m_mutex);
}
