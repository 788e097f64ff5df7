#include "RecordListModel.h"

#include "UAddrDef.h"

void RecordListModel::Rebuild(const QList<QByteArray> &fileNames)
{
    // The folder is followed: a record rewritten in place re-reads the list
    // without changing a name, and the operator's selection stays.
    if (fileNames == m_names)
        return;
    beginResetModel();
    m_names = fileNames; // shared, not copied
    endResetModel();
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

int RecordListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_names.size())
        return {};
    const TRecRow row = Row(index.row());
    return ShowText(index.column() == 0 ? row.file : row.dateTime);
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("File") : QStringLiteral("Datetime");
}
