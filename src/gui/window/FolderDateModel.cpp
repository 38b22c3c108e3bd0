/*
 * Builds the modified column's text from the source model's file time and passes other roles,
 * columns and source models through unchanged; an invalid time gives empty text.
 */
#include "FolderDateModel.h"

#include <QFileSystemModel>
#include <QLocale>

QVariant FolderDateModel::data(const QModelIndex &index, int role) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (role != Qt::DisplayRole || index.column() != dateColumn || !files)
        return QIdentityProxyModel::data(index, role);
    const QDateTime modified = files->lastModified(mapToSource(index));
    return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
}
