#pragma once
// What the job page shows, read with a few aggregating, indexed queries
// rather than the job's whole ledger: the counts per closure, the first
// exceptions and how many there are, the cables through each closure for
// the map, and the dashboard's figures. A job of 28,800 positions and
// 50,000 records read whole took seconds a page.
#include "ArchiveConnection.h"
#include "AsBuiltReads.h"
#include "JobLedger.h"
#include "PackageExceptions.h"

#include <QList>
#include <QString>

struct TJobPageContent
{
    TJobDefinition definition;            // the job's closures, without its plan
    QList<TClosureCounts> counts;         // per closure with positions, by name
    // The first exceptions in the page's order (ExceptionRank, then
    // position order within a kind), all of them counted, and the draft
    // line of all of them (PackageDraftText).
    QList<TPackageException> exceptions;
    qint64 exceptionCount = 0;
    QString draft;
    // A state per closure and pair of cables its positions name (position
    // and fibres only): what the map draws its cables from.
    QList<TPositionState> cableStates;
    TDashboardFigures figures;            // as the dashboard reads them
};

// The order the page lists exceptions in: rework first (failing, unknown,
// OTDR at fault, extra), then what is still to splice.
int JobPageExceptionRank(PackageExceptionKind kind);

// Throws EJobMissing for no such job.
TJobPageContent ReadJobPageContent(TArchiveConnection &connection, const QString &job, qsizetype listed);
