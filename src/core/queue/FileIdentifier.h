#pragma once
#include "FileOwner.h"

#include <QString>

// The transfer identifier of a file whose own name (the last part of its address) is taken by
// another file: that name with the item and file numbers before its extension. Always one
// valid file name of at most 255 bytes; the same file gets the same name in every run.
class FileIdentifier
{
public:
    static QString derived(const QString &fileName, const FileOwner &owner);
};
