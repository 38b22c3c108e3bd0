#pragma once
#include <QString>

// Moves a staged file to its place in the download folder. GUI thread.
class QueueFilePlacer
{
public:
    virtual ~QueueFilePlacer() = default;
    // `targetPath` lies inside `downloadFolder`. On failure `error` gets a readable reason and
    // the staged file stays where it is.
    virtual bool place(const QString &stagedPath, const QString &downloadFolder, const QString &targetPath,
                       QString *error) = 0;
};
