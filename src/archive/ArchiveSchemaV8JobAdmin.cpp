#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"
#include "ArchiveLedgerTriggers.h"

// Jobs that can be put right (src/jobs/JobAdmin): a job renamed, retired
// (deleted while nothing is placed in it) or given other acceptance limits
// is an entry of job_admin_events, kept with who made it, when and what
// was there before, so that the as-built package names the limit in force
// and since when. A retired job keeps its row and its ledger
// (retired_at_ms set) but is no longer listed, opened or placed into, and
// its name is free again: a name is unique among the jobs not retired.
//
// On a server the entry alone is the office's write; a trigger on
// job_admin_events, running as the tables' owner, applies it to jobs and
// judges every placement of the job again by a new limit, in the entry's
// transaction (as the ledger's triggers do for job_events). A crew gets no
// INSERT on job_admin_events, so it can neither rename, retire nor change
// limits. SQLite does the same work in the program.

namespace {

// Before an entry is stored: the job's ledger lock (placements are judged
// again under it, so a placement stored at the same moment is judged by
// one limit or the other, never lost between), what the job had before as
// the server reads it, and who stored it.
const char *const kAdminStampFunction = R"sql(
CREATE FUNCTION job_admin_stamp() RETURNS TRIGGER
LANGUAGE plpgsql SET search_path = %1, pg_temp AS $fn$
DECLARE
    j jobs%ROWTYPE;
BEGIN
    PERFORM pg_advisory_xact_lock(%2, (NEW.job_id % 2147483647)::INTEGER);
    SELECT * INTO j FROM jobs WHERE id = NEW.job_id;
    NEW.old_name := j.name;
    NEW.old_limit_loss := j.limit_loss;
    NEW.old_limit_angle := j.limit_angle;
    NEW.db_user := session_user;
    RETURN NEW;
END
$fn$)sql";

// After an entry is stored: the job as it says, as the tables' owner.
const char *const kAdminApplyFunction = R"sql(
CREATE FUNCTION job_admin_apply() RETURNS TRIGGER
LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $fn$
BEGIN
    IF NEW.kind = 'rename' THEN
        UPDATE jobs SET name = NEW.new_name WHERE id = NEW.job_id;
    ELSIF NEW.kind = 'retire' THEN
        IF EXISTS (SELECT 1 FROM job_placements WHERE job_id = NEW.job_id) THEN
            RAISE EXCEPTION 'the job "%" has records placed in it; it was not deleted', NEW.old_name;
        END IF;
        UPDATE jobs SET retired_at_ms = NEW.changed_at_ms WHERE id = NEW.job_id;
    ELSIF NEW.kind = 'limit' THEN
        UPDATE jobs SET limit_loss = NEW.limit_loss, limit_angle = NEW.limit_angle WHERE id = NEW.job_id;
        -- A record the archive does not hold stays unknown, as it was.
        UPDATE job_placements p SET result = job_judgement(
                r.estimation_loss_num, r.loss_threshold_num, r.left_fiber_cleave_angle_num,
                r.right_fiber_cleave_angle_num, r.cleave_angle_threshold_num, NEW.limit_loss, NEW.limit_angle)
            FROM records r
            WHERE p.job_id = NEW.job_id AND r.record_key = p.record_key;
    ELSE
        RAISE EXCEPTION 'no such change of a job: "%"', NEW.kind;
    END IF;
    RETURN NULL;
END
$fn$)sql";

} // namespace

void CreateVersion8JobAdmin(TArchiveConnection &c)
{
    // Jobs made before are all in use.
    c.Exec(ArchiveTyped(c, QStringLiteral("ALTER TABLE jobs ADD COLUMN retired_at_ms {INT64}")));
    c.Exec(QStringLiteral("DROP INDEX jobs_name"));
    c.Exec(QStringLiteral("CREATE UNIQUE INDEX jobs_live_name ON jobs (name) WHERE retired_at_ms IS NULL"));
    c.Exec(ArchiveTyped(c, QStringLiteral("CREATE TABLE job_admin_events ("
                                          " id {ID},"
                                          " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                          " kind TEXT NOT NULL," // rename, retire, limit
                                          " old_name TEXT NOT NULL,"
                                          " new_name TEXT NOT NULL,"
                                          " old_limit_loss {REAL},"
                                          " old_limit_angle {REAL},"
                                          " limit_loss {REAL},"
                                          " limit_angle {REAL},"
                                          " changed_by TEXT NOT NULL,"
                                          " changed_pc TEXT NOT NULL,"
                                          " changed_at_ms {INT64} NOT NULL,"
                                          " db_user TEXT NOT NULL DEFAULT '')")));
    c.Exec(QStringLiteral("CREATE INDEX job_admin_events_job ON job_admin_events (job_id, id)"));
    if (c.IsSqlite())
        return;
    const QString schema = c.Scalar(QStringLiteral("SELECT quote_ident(current_schema())")).toString();
    c.Exec(QString::fromLatin1(kAdminStampFunction).arg(schema).arg(kJobLedgerLockClass));
    c.Exec(QString::fromLatin1(kAdminApplyFunction).arg(schema));
    for (const char *function : {"job_admin_stamp()", "job_admin_apply()"})
        c.Exec(QStringLiteral("REVOKE EXECUTE ON FUNCTION %1 FROM PUBLIC").arg(QLatin1String(function)));
    c.Exec(QStringLiteral("CREATE TRIGGER job_admin_events_stamp BEFORE INSERT ON job_admin_events "
                          "FOR EACH ROW EXECUTE FUNCTION job_admin_stamp()"));
    c.Exec(QStringLiteral("CREATE TRIGGER job_admin_events_apply AFTER INSERT ON job_admin_events "
                          "FOR EACH ROW EXECUTE FUNCTION job_admin_apply()"));
}
