#pragma once
#include "QueueDisk.h"

// QueueDisk on the real filesystem (QStorageInfo).
class FolderDisk : public QueueDisk
{
public:
    std::optional<qint64> freeBytes(const QString &folder) override;
    void removeStagedFile(const QString &path) override;
};
