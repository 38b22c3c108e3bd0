#pragma once
#include <QString>

// TargetName::foldedKey of many paths in a few folders, each folder's key worked out once.
// NFC composes nothing across a "/" and case folding goes character by character, so a path's
// key is its folder's key followed by its name's.
class FoldedPathKeys
{
public:
    QString keyOf(const QString &path);

private:
    QString m_folder;
    QString m_folderKey;
};
