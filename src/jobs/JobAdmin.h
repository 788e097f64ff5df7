#pragma once
// Putting a job right in the office: renaming it, retiring it (a job made
// by mistake, nothing placed in it), changing the acceptance limits it is
// judged by or its customer and reference (ArchiveSchemaV9Cover.cpp), and
// taking back the last action placed in it. Each is kept: all but the undo
// as entries of job_admin_events (who, when, what was
// there before), an undo as an event of the job's ledger. On a server the
// tables' owner applies an entry (ArchiveSchemaV8JobAdmin.cpp), so a crew,
// without INSERT on job_admin_events, can do none of those; on
// SQLite the program does the same work. On the caller's thread, with the
// caller's connection; errors are EAppError naming the job.
#include "Archive.h"
#include "JobCover.h"
#include "JobLedger.h"
#include "JobTypes.h"

#include <optional>

// A job's acceptance limits as changed, or as made.
struct TJobLimitChange
{
    TAcceptanceLimit before;
    TAcceptanceLimit after;
    QString by;
    QString pc;
    qint64 atMs = 0;
    bool madeWithJob = false; // never changed: `after` since the job was made
};

// A limit given or not: nullopt keeps it, a nullopt inside sets none.
using TLimitEdit = std::optional<std::optional<double>>;

// A job's customer and reference as changed: before and after.
struct TJobCustomerChange
{
    QString customer, reference;
    QString oldCustomer, oldReference;
};

class TJobAdmin
{
public:
    explicit TJobAdmin(TArchiveConnection &connection) : m_c(connection) {}

    // Gives the job another name, refused when a job is named so (whatever
    // the case) or the name cannot be used. Returns the name it had.
    QString Rename(const QString &job, const QString &newName);
    // Retires a job nothing is placed in: no longer listed, opened or
    // placed into; its name is free again. Refused, naming how many records
    // are placed, otherwise. Returns its name.
    QString Retire(const QString &job);
    // Changes the limits given; every placement of the job is judged again
    // by the new ones.
    TJobLimitChange SetLimits(const QString &job, const TLimitEdit &loss, const TLimitEdit &angle);
    // The limits in force and since when: the latest change, else the
    // job's making.
    TJobLimitChange LimitsInForce(const QString &job);
    // Sets the customer and the customer's reference given (nullopt keeps
    // one; an empty text clears it), kept as the limits are.
    TJobCustomerChange SetCustomer(const QString &job, const std::optional<QString> &customer,
                                   const std::optional<QString> &reference);
    // The cover sheet's fields: customer, reference, the plan file, every
    // change of the limits.
    TJobCover Cover(const QString &job);
    // Undoes the job's last action not undone yet (LastUndoableBatch), by an
    // undo event in its ledger; returns what it undid, nullopt when nothing
    // is left to undo.
    std::optional<TJobBatch> UndoLastBatch(const QString &job);

private:
    struct TEntry
    {
        QString kind;
        QString newName;
        TAcceptanceLimit limit;
        QString customer, reference;
    };
    void add(qint64 jobId, const TEntry &entry);
    TArchiveConnection &m_c;
};

// "since 2024-05-01 10:05, set by anna" or "since the job was made,
// 2024-05-01 10:05, by anna" (on this PC's clock): for the package and the
// window.
QString LimitsSinceText(const TJobLimitChange &change);

// "customer Acme Fibre, reference PO-4711"; "no customer, no reference".
QString CustomerText(const QString &customer, const QString &reference);
