#pragma once
#include "FileListAnswer.h"

#include <QByteArray>

#include <optional>

// Reads a file-list answer straight from its body, with no JSON tree: the records are made as
// the reader passes them, and the body is the only copy of the answer held meanwhile.
class FileListStream
{
public:
    // The answer when `body` is an object whose "code" is "000" and whose "data" is an array of
    // objects, read exactly as FileListAnswer::readWithDocument reads it; none for any other body
    // (not JSON, another shape, another code), which the tree reader then takes.
    static std::optional<FileListAnswer> read(const QByteArray &body);
};
