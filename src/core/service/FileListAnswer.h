#pragma once
#include "ZubNetworkResult.h"
#include "records/ListFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A file-list answer read and decoded in one go, on any thread: a list of 100,000 records is
// read off the GUI thread. A plain list is read straight into its records (FileListStream);
// every other answer is read as a tree, which is gone before the answer is handed on.
struct FileListAnswer
{
    enum class Kind {
        Malformed,   // not JSON: jsonError says why
        NotAnObject, // JSON, but no object
        Object,      // result holds the envelope
    };

    Kind kind = Kind::Malformed;
    QString jsonError;
    // The envelope; "data" is taken out once it has become `records`.
    ZubNetworkResult result;
    // "data" when the code is "000" and "data" is an array of objects.
    std::optional<QList<List::FileRef>> records;

    // Takes the body over, so the answer is released as soon as it has been parsed.
    static FileListAnswer read(QByteArray body);
    // The records of "data" when the code is "000" and "data" is an array of objects.
    static std::optional<QList<List::FileRef>> recordsOf(const ZubNetworkResult &result);
    // The same through a QJsonDocument tree: what `read` does for any answer but a plain list,
    // and what it must agree with for every answer.
    static FileListAnswer readWithDocument(QByteArray body);
};
