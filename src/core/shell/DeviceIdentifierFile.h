#pragma once
#include <QString>

#include <optional>

// Where the device identifier is kept when the machine has no credential store at all: a 0600
// file in the client's private state folder. Only a regular file of this user, read without
// following a link, holding a UUID counts. Any thread (the launch reads it on a pool thread).
class DeviceIdentifierFile
{
public:
    static QString path();
    // The identifier the file holds; none when there is no such file or it holds no UUID.
    static std::optional<QString> read();
    // Replaces the file whole (0600), making the private folder when it is missing.
    static bool write(const QString &identifier);
    static void remove();
};
