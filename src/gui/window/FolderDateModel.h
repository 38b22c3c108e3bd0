#pragma once
#include <QIdentityProxyModel>

// Qt's folder chooser, as it shows a file system model: the dates of the modified column told in
// the program's language (the default QLocale), where the model itself uses the system's.
class FolderDateModel : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    static constexpr int dateColumn = 3;
};
