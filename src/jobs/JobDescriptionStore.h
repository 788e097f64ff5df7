#pragma once
// Writing cables' and closures' descriptions into the archive (either back
// end), and taking out a closure or tray that holds nothing: office work on
// the job's definition, never on what its ledger placed.
#include "ArchiveConnection.h"
#include "JobDescriptions.h"

class TJobDescriptionStore
{
public:
    explicit TJobDescriptionStore(TArchiveConnection &connection) : m_c(connection) {}

    // Each in one transaction: all of the changes, or none (EAppError naming
    // the line, cable or closure at fault). A cable or closure the job does
    // not have is refused: a typo makes nothing (a plan, or a placement,
    // makes them).
    void DescribeCables(const QString &job, const QList<TCableChange> &changes);
    void DescribeClosures(const QString &job, const QList<TClosureChange> &changes);
    // The same within the caller's transaction; with makeMissing (a plan
    // workbook's sheets, imported with the plan) one not there is made.
    // Returns how many were made.
    int ApplyCables(qint64 jobId, const QString &job, const QList<TCableChange> &changes, bool makeMissing);
    int ApplyClosures(qint64 jobId, const QString &job, const QList<TClosureChange> &changes, bool makeMissing);

    // Takes a closure (its trays with it) or one tray out of the job's
    // definition. Refused, naming what is there, while a record is placed
    // there or the plan has rows there. On a server job_closures and
    // job_trays are the tables' owner's rows: the office's role does this.
    void DeleteClosure(const QString &job, const QString &closure);
    void DeleteTray(const QString &job, const QString &closure, int tray);

private:
    void LockJob(qint64 jobId);
    void RefuseWhileUsed(qint64 jobId, const QString &job, const QString &closure, std::optional<int> tray);

    TArchiveConnection &m_c;
};
