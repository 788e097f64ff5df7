#pragma once
// The splice matrix window's rows: a tree of a closure's trays, each tray's
// slots under it, and under a slot its earlier attempts. Swatches are icons
// beside the colour's name; a status is a coloured cell with its word; what
// the job's OTDR traces measured shows as the job status view shows it.
#include "SpliceMatrix.h"

#include <QHash>
#include <QIcon>
#include <QStandardItemModel>

class TSpliceMatrixModel : public QStandardItemModel
{
    Q_OBJECT
public:
    explicit TSpliceMatrixModel(QObject *parent = nullptr);

    void SetMatrix(const TSpliceMatrix &matrix);
    const TSpliceMatrix &Matrix() const { return m_matrix; }

    // The attempt a row of the tree stands for (a slot: its newest), or
    // null for a tray, or a slot without a record.
    const TMatrixAttempt *AttemptAt(const QModelIndex &index) const;

    // The splicer's columns; after them, one per wavelength of the job's
    // OTDR traces (none for a job without traces).
    enum Column { Slot, CableA, TubeA, FibreA, CableB, TubeB, FibreB, Loss, Verdict, Attempts, Technician, Splicer,
                  Date, Status, ColumnCount };
    // The column of a wavelength's OTDR figures; -1 when there is none.
    int OtdrColumn(int wavelengthNm) const;

private:
    TSpliceMatrix m_matrix;
    QHash<QString, QIcon> m_icons; // by colour name
};

// A swatch as an icon: the fill, with its stripe across where it has one.
QIcon SwatchIcon(const TColourSwatch &swatch);
