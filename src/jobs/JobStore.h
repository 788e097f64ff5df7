#pragma once
// Writing jobs into the archive (either back end): a new job, a plan
// imported whole or not at all, and the job events the archive writer
// brings, each stored once. On the caller's thread, with the caller's
// connection.
#include "Archive.h"
#include "JobDescriptions.h"
#include "JobTypes.h"

// The archive holds no job of that name.
class EJobMissing : public EAppError
{
public:
    using EAppError::EAppError;
};

// A plan would change the fibres of positions that are spliced already (or
// drop their rows): nothing was imported. `positions` names each, "C1 T1
// S2: K1:2 > K2:2 becomes K1:9 > K2:9"; importing with force takes it.
class EPlanChangesSpliced : public EAppError
{
public:
    EPlanChangesSpliced(const QString &message, const QStringList &positions)
        : EAppError(message), positions(positions)
    {
    }
    QStringList positions;
};

struct TPlanImportOptions
{
    // Change the fibres of positions already spliced all the same.
    bool force = false;
    // Described in the same transaction, before the plan's rows: a plan
    // workbook's "cables" and "closures" sheets.
    QList<TCableChange> cables;
    QList<TClosureChange> closures;
};

struct TPlanImportResult
{
    qint64 rows = 0;
    qint64 added = 0;
    qint64 changed = 0;
    qint64 removed = 0;
    int cablesAdded = 0;
    int closuresAdded = 0;
};
// "28,800 rows: 28,800 added, 0 changed, 0 removed".
QString PlanImportText(const TPlanImportResult &result);

class TJobStore
{
public:
    explicit TJobStore(TArchiveConnection &connection) : m_c(connection) {}

    // Throws EAppError when a job of that name is there already.
    void CreateJob(const QString &name, const TAcceptanceLimit &limit);
    // Makes `rows` the job's plan, by (closure, tray, slot), in one
    // transaction: rows of positions it no longer names are removed. Cables,
    // closures and trays it names are made when missing (a cable with room
    // for its highest fibre, a tray for its highest slot), and grown where
    // they are too small (a cable whose fibre count the office gave
    // keeps it). What was placed is never touched. A change to the fibres of
    // a position already spliced throws EPlanChangesSpliced unless forced.
    TPlanImportResult ImportPlan(const QString &job, const QList<TPlanRow> &rows,
                                 const TPlanImportOptions &options = {});
    // Throws EJobMissing naming the job and the archive.
    qint64 JobId(const QString &job);

private:
    TArchiveConnection &m_c;
};

// Throws EAppError when a job's, closure's or cable's name cannot be used:
// empty, or longer than the archive's keys allow.
void CheckJobName(const QString &what, const QString &name);

// Stores job events (TJobEvent::ToBytes) in one transaction, each once: an
// outcome each, Stored, Duplicate (stored before: sent twice) or Refused
// with the reason (no such job, bytes that are no event, a name too long).
// The closures and trays they place records in are made when missing (on a
// server by its triggers, as the tables' owner; see ArchiveLedgerTriggers).
// Another writer in the way (a deadlock) is waited out by trying again.
// Throws only when the archive cannot be used; then none was stored.
QList<TStored> StoreJobEvents(TArchiveConnection &connection, const QList<QByteArray> &events);
