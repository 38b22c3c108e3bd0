#pragma once
#include <QString>

// The per-user folders the client keeps its files in. Data and cache folders are named after
// the bundle identifier, so they do not depend on QCoreApplication's names.
class SearchPaths
{
public:
    enum class Directory {
        Documents = 9,
        Caches = 13,
        Downloads = 15
    };
    // The folder's path, without creating it. Empty when the platform has none.
    static QString path(Directory directory);
    static QString documentsDirectory() { return path(Directory::Documents); }
    static QString cachesDirectory() { return path(Directory::Caches); }
    static QString downloadsDirectory() { return path(Directory::Downloads); }
};
