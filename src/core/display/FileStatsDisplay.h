#pragma once
#include "records/ListFile.h"

#include <QMetaType>
#include <QString>

#include <optional>

// What the status cell of a file row shows: the status text and the bar value (0 to 100).
// Computed in one place for the cell widget and the table delegate. Pure apart from forFile's
// read of the resume-size store.
struct FileStatsDisplay
{
    QString text;
    double barValue = 0.0;

    // The row of `file`, with its saved size read from the resume-size store.
    static FileStatsDisplay forFile(const List::file &file);
    // The row of `file` with `savedSize`, the store's text for its file_name (none when absent).
    static FileStatsDisplay forFile(const List::file &file, const std::optional<QString> &savedSize);
    // A running transfer's report: "written / expected" as size texts, bar at the fraction.
    static FileStatsDisplay forProgress(double written, double expected);

    // The status texts.
    static QString completeText();
    static QString transferringText();
    static QString failedText();
    static QString waitingText();

    bool operator==(const FileStatsDisplay &) const = default;
};

Q_DECLARE_METATYPE(FileStatsDisplay)
