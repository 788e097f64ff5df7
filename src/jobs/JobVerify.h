#pragma once
// Proof that a job's stored figures are true: every row of job_placements
// (where a record lies, its fields, its judgement, whether it is the newest
// attempt at its position, who placed it) made again from the ledger
// (job_events) and the archived records with the same fold the store uses
// (JobLedger.h), and compared field by field. The stored rows are what
// status views, the dashboard and the package read; a row changed by hand,
// or by a faulty writer, shows here.
#include "ArchiveConnection.h"

#include <QString>
#include <QStringList>

struct TJobVerifyResult
{
    qint64 events = 0;
    qint64 placements = 0; // records the ledger places
    qint64 positions = 0;  // positions holding them
    // Each difference, a line naming the position, the record and the
    // field, with what is stored and what the ledger and records say; in
    // position order.
    QStringList differences;
};

// Reads the job in one snapshot; throws EJobMissing when there is no such
// job, EAppError when the archive fails.
TJobVerifyResult VerifyJob(TArchiveConnection &connection, const QString &job);

// "ok: job J-North: 240 events, 96 placements at 90 positions; the stored
// figures are what the ledger and the records add up to."
QString JobVerifiedText(const QString &job, const TJobVerifyResult &result);
