#pragma once
// The rows of the record list: row i stands for entry i of the file list,
// showing the record's name ("File") and date-time ("Datetime") read back out
// of the file name.
#include "RecordFiles.h"

#include <QAbstractTableModel>
#include <QList>

class RecordListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row; selection in attached views is lost, unless the
    // names are the ones shown already.
    void Rebuild(const QList<QByteArray> &fileNames);
    // What row i shows, read out of its file name when asked: the view
    // asks only for the rows on screen, so a rebuild of thousands of rows
    // costs no more than a few.
    TRecRow Row(int row) const { return RecRowFor(m_names.at(row)); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<QByteArray> m_names;
};
