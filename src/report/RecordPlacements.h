#pragma once
// Where the archive's jobs hold records, as the records table shows it: a
// column for the job and one for the position a row's record is placed at,
// and the filter "not placed" (records of a job's days that no position
// holds, the ones a crew forgot to place or a fetch left out). One
// snapshot, read from the archive's job_placements on a worker thread
// (ArchiveRecordPlacements.h), shared by the table's model and the filter.
//
// Rows are matched by the record's file name, which the table keys every
// row by; the archive joins its placements to its records by record key
// first, so a record stored under another file name is found by the name it
// was stored under.
#include "ReportRow.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

struct TRecordPlacedAt
{
    QString job;
    QString position; // "C1 T3 S5"
};

struct TRecordPlacements
{
    // Per file name, every job holding the record (a record lies in one
    // job; an archive from before that rule may hold it in two).
    QHash<QByteArray, QList<TRecordPlacedAt>> byFile;
    // Per job, the days (days since 1970-01-01, UTC as record times are
    // read) of its placed records: the record's own date-time, else when
    // it was placed.
    QHash<QString, QSet<qint64>> daysByJob;

    // "J-North", "C1 T3 S5"; several joined by ", "; empty where no job
    // holds the record.
    QString JobText(QByteArrayView fileName) const;
    QString PositionText(QByteArrayView fileName) const;
    // Whether the row is of one of the job's days and no job holds it.
    bool NotPlaced(const TReportRow &row, const QString &job) const;
};

// The day of a time in ms since 1970 (UTC), as daysByJob counts them.
qint64 DayOfMs(qint64 ms);

using TRecordPlacementsPtr = std::shared_ptr<const TRecordPlacements>;
