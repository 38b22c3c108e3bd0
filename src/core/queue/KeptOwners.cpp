/*
 * Keeps two text maps in the user defaults: one from transfer identifier to the owner of its kept
 * state, one from folded target path to the owner of the placed file. Owners go in through
 * encode() and come back through decode(), so a text that does not decode reads as no owner.
 * Placed records also carry the real path in front of the owner, which pruning needs to look at
 * the disk.
 */
#include "KeptOwners.h"

#include "TargetName.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// The real path goes beside the owner, so pruning finds the file the folded key stands for.
constexpr QLatin1StringView separator{"\n"};
}

// Splits at the first separator: in "/a/b.zip", newline, owner, the cut is 8, so the path is the
// first 8 characters and the owner starts at 9. `path` is filled before the owner is decoded, so
// it can be set although the result is none.
std::optional<FileOwner> KeptOwners::decodePlaced(const QString &text, QString *path)
{
    const qsizetype cut = text.indexOf(separator);
    // Refuses a text with no separator (-1) as well as one with an empty path (0).
    if (cut <= 0)
        return std::nullopt;
    if (path)
        *path = text.left(cut);
    return FileOwner::decode(text.mid(cut + separator.size()));
}

QString KeptOwners::ownersKey()
{
    return u"savedResumeFileOwners"_s;
}

QString KeptOwners::placedKey()
{
    return u"placedFileOwners"_s;
}

std::optional<FileOwner> KeptOwners::owner(const QString &identifier)
{
    const std::optional<QString> text = UserDefaults::standard().textMapEntry(ownersKey(), identifier);
    return text ? FileOwner::decode(*text) : std::nullopt;
}

void KeptOwners::setOwner(const QString &identifier, const FileOwner &owner)
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString text = owner.encode();
    if (defaults.textMapEntry(ownersKey(), identifier) != text) // each change is a settings write
        defaults.setTextMapEntry(ownersKey(), identifier, text);
}

void KeptOwners::removeOwner(const QString &identifier)
{
    UserDefaults &defaults = UserDefaults::standard();
    // Looked up first, so removing an absent owner writes nothing.
    if (defaults.textMapEntry(ownersKey(), identifier))
        defaults.setTextMapEntry(ownersKey(), identifier, std::nullopt);
}

QVariantMap KeptOwners::ownerMap()
{
    return UserDefaults::standard().textMap(ownersKey());
}

std::optional<FileOwner> KeptOwners::placedOwner(const QString &targetPath)
{
    const std::optional<QString> text = UserDefaults::standard().textMapEntry(placedKey(),
                                                                              TargetName::foldedKey(targetPath));
    return text ? decodePlaced(*text) : std::nullopt;
}

void KeptOwners::setPlaced(const QString &targetPath, const FileOwner &owner)
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString key = TargetName::foldedKey(targetPath);
    const QString text = targetPath + separator + owner.encode();
    // The text holds the path as spelled, so the same owner under another spelling that folds to
    // the same key still replaces the record.
    if (defaults.textMapEntry(placedKey(), key) != text)
        defaults.setTextMapEntry(placedKey(), key, text);
}

QHash<QString, FileOwner> KeptOwners::placedOwners()
{
    QHash<QString, FileOwner> owners;
    const QVariantMap map = UserDefaults::standard().textMap(placedKey());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // A record that does not decode is left out here but stays stored until prunePlaced()
        // drops it.
        if (const std::optional<FileOwner> owner = decodePlaced(it.value().toString()))
            owners.insert(it.key(), *owner);
    }
    return owners;
}

void KeptOwners::prunePlaced()
{
    UserDefaults &defaults = UserDefaults::standard();
    const QVariantMap map = defaults.textMap(placedKey());
    // Walks its own copy of the map, so removing entries from the defaults does not disturb the
    // iterator.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QString path;
        struct stat st
        {
        };
        // The key must still be what the stored path folds to; otherwise lookups by that path
        // would miss the record.
        const bool usable = decodePlaced(it.value().toString(), &path).has_value()
            && TargetName::foldedKey(path) == it.key();
        // Only a file gone from a folder that is there: a drive not mounted now keeps its records.
        const bool gone = usable && ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT
            && QFileInfo(QFileInfo(path).absolutePath()).isDir();
        if (!usable || gone)
            defaults.setTextMapEntry(placedKey(), it.key(), std::nullopt);
    }
}
