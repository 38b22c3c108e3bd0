#include "UserDefaults.h"

#include "BuildSettings.h"
#include "LineOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
constexpr std::chrono::seconds writeInterval{1};
}

UserDefaults::UserDefaults()
{
    // Read here, in the constructor: Qt's own statics that reading the file creates are then
    // destroyed after this object, whose destructor still writes.
    {
        std::lock_guard lock(m_mutex);
        loadLocked();
    }
    m_writer = std::thread([this] { runWriter(); });
    // The application object goes before static objects do; write while all of Qt is there.
    qAddPostRoutine([] { standard().sync(); });
}

UserDefaults::~UserDefaults()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
    // A process that ends normally has everything in the file.
    writeChanges();
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

QString UserDefaults::filePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(BuildSettings::bundleId() + u".conf"_s);
}

void UserDefaults::loadLocked() const
{
    if (m_loaded)
        return;
    m_path = filePath();
    m_values.clear();
    m_textMaps.clear();
    QSettings settings(m_path, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        m_values.insert(key, settings.value(key));
    m_loaded = true;
}

bool UserDefaults::isTextMapLocked(const QString &key) const
{
    if (m_textMaps.contains(key))
        return true;
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = it->toMap();
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
        if (entry->typeId() != QMetaType::QString)
            return false;
    }
    m_textMaps.insert(key);
    return true;
}

void UserDefaults::changedLocked(const QString &key)
{
    // Only a writer with nothing to do needs waking; one that waits out its second has it.
    const bool writerIdle = m_changed.isEmpty();
    m_changed.insert(key);
    if (writerIdle)
        m_wake.notify_all();
}

void UserDefaults::runWriter()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_changed.isEmpty(); });
        // The destructor writes what is left.
        if (m_stopping)
            return;
        if (m_wake.wait_until(lock, m_lastWrite + writeInterval, [this] { return m_stopping; }))
            return;
        if (m_changed.isEmpty())
            continue; // sync() wrote it meanwhile
        lock.unlock();
        writeChanges();
        lock.lock();
    }
}

void UserDefaults::writeChanges()
{
    std::lock_guard writing(m_writeMutex);
    QString path;
    QVariantMap changed;
    QStringList removed;
    {
        std::lock_guard lock(m_mutex);
        if (m_changed.isEmpty())
            return;
        m_changed.unite(std::exchange(m_unwritten, {}));
        for (const QString &key : std::as_const(m_changed)) {
            if (const auto it = m_values.constFind(key); it != m_values.cend())
                changed.insert(key, it.value());
            else
                removed.append(key);
        }
        m_changed.clear();
        path = m_path;
        m_lastWrite = std::chrono::steady_clock::now();
        ++m_fileWrites;
    }
    // Only the changed keys: a key another process wrote meanwhile stays as it is.
    QSettings settings(path, QSettings::IniFormat);
    for (const QString &key : std::as_const(removed))
        settings.remove(key);
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        // The changes stay in memory for this process, which goes on. They go with the next
        // write, which only a later change starts: a file that cannot be written is not tried
        // again and again.
        LineOutput::printLine(u"Error : the settings file %1 could not be written"_s.arg(settings.fileName()));
        std::lock_guard lock(m_mutex);
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            m_unwritten.insert(it.key());
        for (const QString &key : std::as_const(removed))
            m_unwritten.insert(key);
    }
}

QVariant UserDefaults::value(const QString &key, const QVariant &fallback) const
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    return m_values.value(key, fallback);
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
    loadLocked();
    return m_values.contains(key);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    if (const auto it = m_values.constFind(key);
        it != m_values.cend() && it->typeId() == value.typeId() && *it == value)
        return;
    m_values.insert(key, value);
    m_textMaps.remove(key);
    changedLocked(key);
}

void UserDefaults::remove(const QString &key)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    if (m_values.remove(key) == 0)
        return;
    m_textMaps.remove(key);
    changedLocked(key);
}

void UserDefaults::setMapEntry(const QString &key, const QString &entry, const QVariant &value)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    QVariant &slot = m_values[key];
    QVariantMap map = slot.toMap();
    if (const auto it = map.constFind(entry); it != map.cend() && it->typeId() == value.typeId() && *it == value)
        return;
    // Let go of the stored copy first, so the insert does not copy the whole map when nobody
    // else holds it.
    slot = QVariant();
    map.insert(entry, value);
    slot = QVariant(map);
    if (value.typeId() != QMetaType::QString)
        m_textMaps.remove(key);
    changedLocked(key);
}

void UserDefaults::removeMapEntry(const QString &key, const QString &entry)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return;
    QVariantMap map = found->toMap();
    if (!map.contains(entry))
        return;
    *found = QVariant();
    map.remove(entry);
    *found = QVariant(map);
    changedLocked(key);
}

std::optional<QString> UserDefaults::textMapEntry(const QString &key, const QString &entry) const
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    if (!isTextMapLocked(key))
        return std::nullopt;
    const QVariantMap map = m_values.value(key).toMap(); // shared, not copied
    const auto it = map.constFind(entry);
    if (it == map.cend())
        return std::nullopt;
    return it->toString();
}

QVariantMap UserDefaults::textMap(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    return isTextMapLocked(key) ? m_values.value(key).toMap() : QVariantMap();
}

void UserDefaults::setTextMapEntry(const QString &key, const QString &entry, const std::optional<QString> &text)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    QVariantMap map;
    if (isTextMapLocked(key)) {
        QVariant &slot = m_values[key];
        map = slot.toMap();
        const auto it = map.constFind(entry);
        if (text ? it != map.cend() && it->toString() == *text : it == map.cend())
            return; // nothing changes
        // Let go of the stored copy first, so the change does not copy the whole map when
        // nobody else holds it.
        slot = QVariant();
    }
    if (text)
        map.insert(entry, *text);
    else
        map.remove(entry);
    m_values.insert(key, QVariant(map));
    m_textMaps.insert(key);
    changedLocked(key);
}

void UserDefaults::sync()
{
    writeChanges();
}

void UserDefaults::resetForTesting()
{
    UserDefaults &d = standard();
    d.writeChanges();
    std::lock_guard lock(d.m_mutex);
    d.m_loaded = false;
}

int UserDefaults::fileWritesForTesting()
{
    UserDefaults &d = standard();
    std::lock_guard lock(d.m_mutex);
    return d.m_fileWrites;
}
