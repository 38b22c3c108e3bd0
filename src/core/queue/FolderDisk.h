#pragma once
#include "QueueDisk.h"

#include <QSet>

// QueueDisk on the real filesystem.
class FolderDisk : public QueueDisk
{
public:
    std::optional<qint64> freeBytes(const QString &folder) override;
    qint64 heldBytes(const QString &folder, const QString &identifier) override;
    void removeStagedFile(const QString &path) override;
    void rememberUnplaced(const QHash<QString, QString> &stagedFiles) override;
    void rememberOwner(const QString &identifier, const List::file &entry) override;
    void rememberPlaced(const QString &identifier, const List::file &entry, const QString &targetPath) override;
    void forgetOwner(const QString &identifier) override;

    // At start-up: removes the staged files in `partialFolder` that no entry waits for (those
    // remembered as unplaced stay, and those of an identifier with a saved size). Partials and
    // journals are not touched.
    static void removeOrphanStagedFiles(const QString &partialFolder);
    static QString unplacedKey();

private:
    // Identifiers this run has remembered: only their records are its to change.
    QSet<QString> m_known;
};
