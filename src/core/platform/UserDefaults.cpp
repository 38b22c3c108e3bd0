#include "UserDefaults.h"

#include "BuildSettings.h"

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

QSettings &UserDefaults::settings() const
{
    if (!m_settings)
        m_settings = std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
    return *m_settings;
}

QVariant UserDefaults::value(const QString &key, const QVariant &fallback) const
{
    std::lock_guard lock(m_mutex);
    return settings().value(key, fallback);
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
    std::lock_guard lock(m_mutex);
    return settings().contains(key);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    std::lock_guard lock(m_mutex);
    settings().setValue(key, value);
}

void UserDefaults::remove(const QString &key)
{
    std::lock_guard lock(m_mutex);
    settings().remove(key);
}

void UserDefaults::setMapEntry(const QString &key, const QString &entry, const QVariant &value)
{
    std::lock_guard lock(m_mutex);
    QVariantMap map = settings().value(key).toMap();
    map.insert(entry, value);
    settings().setValue(key, map);
}

void UserDefaults::removeMapEntry(const QString &key, const QString &entry)
{
    std::lock_guard lock(m_mutex);
    QVariantMap map = settings().value(key).toMap();
    if (map.remove(entry) > 0)
        settings().setValue(key, map);
}

void UserDefaults::sync()
{
    std::lock_guard lock(m_mutex);
    settings().sync();
}

void UserDefaults::resetForTesting()
{
    UserDefaults &d = standard();
    std::lock_guard lock(d.m_mutex);
    if (d.m_settings)
        d.m_settings->sync();
    d.m_settings.reset();
}
