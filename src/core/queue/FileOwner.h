#pragma once
#include "records/ListFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Whose a piece of kept state or a placed file is: the purchased file it was made for. Two
// records are the same file when their item and file numbers agree; a record without a file
// number is known by its address path instead.
struct FileOwner
{
    QString vvIdx;
    QString vfIdx;
    QString addressPath;  // the path of the file list's address, decoded, without the query
    qint64 size = 0;      // the size the file list announced; 0: none
    QByteArray validator; // the strong entity tag or date the server gave, when known

    static FileOwner of(const List::file &record);
    static QString addressPathOf(const QString &address);
    // The last part of a decoded address path, trailing slashes aside: the file's own name.
    static QString lastComponentOf(const QString &addressPath);

    bool isSameFile(const FileOwner &other) const;
    // Nothing known of the file itself (an old record, or one made of nothing).
    bool isEmpty() const { return vfIdx.isEmpty() && addressPath.isEmpty(); }

    // One line of text, kept in the settings beside the saved sizes.
    QString encode() const;
    // None for a text this program did not write (or a later version's).
    static std::optional<FileOwner> decode(const QString &text);

    bool operator==(const FileOwner &) const = default;
};
