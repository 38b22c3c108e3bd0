#pragma once
#include "FileOwner.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

// Whose the kept state of a transfer identifier is (its saved size, resume data, partial and
// journal, staged file, unplaced-file record), and whose each placed file is. Both are maps of
// texts in the user defaults beside the saved sizes, whose own texts stay plain decimals. Any
// thread (the user defaults lock).
class KeptOwners
{
public:
    static QString ownersKey();
    static QString placedKey();

    // None when there is no record or it is not one of ours (state of an older version).
    static std::optional<FileOwner> owner(const QString &identifier);
    static void setOwner(const QString &identifier, const FileOwner &owner);
    static void removeOwner(const QString &identifier);
    static QVariantMap ownerMap();

    // Keyed by the folded path, so a folding filesystem's one file has one record.
    static std::optional<FileOwner> placedOwner(const QString &targetPath);
    static void setPlaced(const QString &targetPath, const FileOwner &owner);
    // Folded path to owner, of the records that decode.
    static QHash<QString, FileOwner> placedOwners();
    // One stored record of a placed file: its path as placed, and its owner.
    static std::optional<FileOwner> decodePlaced(const QString &text, QString *path = nullptr);
    // Drops the records of placed files that are no longer there (one lstat each).
    static void prunePlaced();
};
