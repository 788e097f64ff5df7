#pragma once
// The rows of a job's OTDR traces window: each trace's file, wavelength,
// what it is tied to (cable, fibre, direction, and whether by hand) and
// what its file says (cable id, fibre id, locations), when it was taken
// and where it stands (decides, superseded, retired).
#include "JobTraces.h"

#include <QAbstractTableModel>

class TJobTracesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    enum Column {
        File,
        Wavelength,
        Cable,
        Fibre,
        Direction,
        TiedBy,
        CableId,
        FibreId,
        Locations,
        Measured,
        Standing,
        kColumnCount
    };

    void SetTraces(const QList<TJobTrace> &traces);
    const QList<TJobTrace> &Traces() const { return m_traces; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<TJobTrace> m_traces;
    QList<TTraceStanding> m_standings;
};
