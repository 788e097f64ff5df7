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
    // the line, cable or closure at fault). A cable or closure not there
    // yet is made. Returns how many were made.
    int DescribeCables(const QString &job, const QList<TCableChange> &changes);
    int DescribeClosures(const QString &job, const QList<TClosureChange> &changes);
    // The same within the caller's transaction (a plan's import).
    int ApplyCables(qint64 jobId, const QString &job, const QList<TCableChange> &changes);
    int ApplyClosures(qint64 jobId, const QList<TClosureChange> &changes);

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
