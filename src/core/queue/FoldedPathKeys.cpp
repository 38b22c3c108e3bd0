/*
 * Builds a path's key from its folder's and its name's, remembering only the last folder, so paths
 * grouped by folder gain most.
 */
#include "FoldedPathKeys.h"

#include "TargetName.h"

QString FoldedPathKeys::keyOf(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(u'/') + 1;
    if (cut == 0)
        return TargetName::foldedKey(path);
    const QStringView folder = QStringView(path).left(cut);
    if (folder != m_folder) {
        m_folder = folder.toString();
        m_folderKey = TargetName::foldedKey(m_folder);
    }
    return m_folderKey + TargetName::foldedKey(path.mid(cut));
}
