#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// The one owner of resume state: one resume-data file per transfer identifier in the resume
// folder, and the map of bytes written per identifier ("savedResumeFileSizes") in the user
// defaults (counted only while every value in it is a text). Safe on any thread. File-system and preference errors are printed,
// never returned.
class ResumeStore
{
public:
    static QString sizeMapKey();

    // documentsDirectory() + "/resumedata/"; empty when there is no documents folder.
    static QString folderPath();
    // The identifier itself when it is usable as one file name; otherwise (empty, ".", "..",
    // a "/" or NUL, too long) a hidden name derived from its digest.
    static QString safeFileName(const QString &identifier);
    // Empty when there is no resume folder.
    static QString filePath(const QString &identifier);

    static void save(const QString &identifier, const std::optional<QByteArray> &data);
    // The blob, read without following a link and only up to 64 KiB; the file is removed.
    static std::optional<QByteArray> take(const QString &identifier);
    // The blob as take() reads it, left in place.
    static std::optional<QByteArray> peek(const QString &identifier);

    // Sets the identifier's entry; none removes it. A value that is no map of texts is replaced by
    // a new map.
    static void setSavedSize(const QString &identifier, const std::optional<QString> &size);
    static std::optional<QString> savedSize(const QString &identifier);
    // The whole map (shared, not copied); empty when there is no map of texts.
    static QVariantMap savedSizes();
    // A size entry as a byte count: a decimal integer with an optional sign, nothing else;
    // anything else (empty, blanks, letters, out of range) gives 0.
    static qint64 parseSize(const QString &text);
};
