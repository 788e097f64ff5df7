#pragma once
// The job status view's rows: a job's positions, of one closure or all,
// through the view's filter, in the columns of "job status --format csv"
// and why the newest attempt failed.
#include "JobLedger.h"
#include "OtdrPositions.h"

#include <QAbstractTableModel>

class TJobStatusModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetStates(const QList<TPositionState> &states);
    // Empty: every closure.
    void SetClosure(const QString &closure);
    void SetFilter(StatusFilter filter);
    // What the job's OTDR traces measured: a column per wavelength after
    // "Why", where there are any.
    void SetOtdr(const QHash<TJobPosition, QList<TPositionOtdr>> &figures);
    // The figure shown for a position at a wavelength, or null.
    const TPositionOtdr *Otdr(const TJobPosition &position, int wavelengthNm) const;
    const QHash<TJobPosition, QList<TPositionOtdr>> &OtdrFigures() const { return m_otdr; }
    // The column of a wavelength's figures; -1 when none.
    int OtdrColumn(int wavelengthNm) const;
    // The positions shown.
    const QList<TPositionState> &Shown() const { return m_shown; }
    const QList<TPositionState> &All() const { return m_states; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static constexpr int kWhyColumn = 14;

private:
    void refilter();
    QVariant otdrData(const TJobPosition &position, int wavelengthNm, int role) const;

    QList<TPositionState> m_states;
    QList<TPositionState> m_shown;
    QList<QStringList> m_fields; // of m_shown
    QHash<TJobPosition, QList<TPositionOtdr>> m_otdr;
    QList<int> m_wavelengths; // a column each
    QString m_closure;
    StatusFilter m_filter = StatusFilter::All;
};
