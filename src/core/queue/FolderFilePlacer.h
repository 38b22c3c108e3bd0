#pragma once
#include "QueueFilePlacer.h"

// Places a staged file: the target's folder is made, each level below the download folder
// opened relative to its parent and a link there followed only when it is the user's own
// (RelativeFolder), and the file moved there (FileMover), an
// old file at the target replaced only by the final rename. A folder in the file's place is a
// failure, never replaced. The placed file has the mode of a newly made one (0666 less the
// umask), not the private mode of the partial it was.
class FolderFilePlacer : public QueueFilePlacer
{
public:
    bool place(const QString &stagedPath, const QString &downloadFolder, const QString &targetPath,
               QString *error) override;
};
