#pragma once
// What the splice matrix window and the dashboard read, each in one call
// made off the window's thread.
#include "ArchiveConnection.h"
#include "JobSource.h"
#include "JobStatistics.h"
#include "SpliceMatrix.h"

#include <QStringList>

// One closure's matrix, and the names of every closure of the job (those
// the job defines and those placements name). An empty closure reads the
// job's first.
TSpliceMatrix ReadSpliceMatrix(TJobSource &source, const QString &job, const QString &closure,
                               QStringList *closures = nullptr);

// The dashboard's figures of a whole job.
struct TDashboardFigures
{
    QString job;
    QList<TClosureProgress> progress;   // per closure
    QList<TSpliceFigures> byDay;        // splices per day, in order
    QList<TSpliceFigures> byTechnician;
    QList<TSpliceFigures> bySplicer;
};
// Figures per day, technician and splicer of every attempt; progress per
// closure from the job's counts. Throws EJobMissing for no such job.
TDashboardFigures ReadDashboardFigures(TArchiveConnection &connection, const QString &job);

// A record's bytes as the archive keeps them, by its key; throws EAppError
// when the archive does not hold it.
QByteArray ArchivedRecordBytes(TArchiveConnection &connection, const QByteArray &recordKey,
                               const QString &shownAs);
