#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"
#include "ArchiveLedgerTriggers.h"

namespace {

// One record, one job: a record placed or moved into a job while another
// job holds it is refused (class 23, which the program takes for a refusal
// of that event alone). The record's key is locked to the end of the
// transaction first, so that two PCs placing the same record in two jobs at
// once go one after the other, and the second sees the first's placement.
const char *const kOneJobFunction = R"sql(
CREATE OR REPLACE FUNCTION job_event_one_job() RETURNS TRIGGER
LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $fn$
DECLARE
    other TEXT;
BEGIN
    IF NEW.kind NOT IN ('place', 'move') THEN
        RETURN NEW;
    END IF;
    PERFORM pg_advisory_xact_lock(%2, hashtext(encode(NEW.record_key, 'hex')));
    SELECT j.name INTO other FROM job_placements p JOIN jobs j ON j.id = p.job_id
        WHERE p.record_key = NEW.record_key AND p.job_id <> NEW.job_id LIMIT 1;
    IF FOUND THEN
        RAISE EXCEPTION 'the record % is placed in the job "%"', encode(NEW.record_name, 'escape'), other
            USING ERRCODE = 'integrity_constraint_violation';
    END IF;
    RETURN NEW;
END
$fn$)sql";

} // namespace

// Placing as crews work: a record is looked up by its key across jobs (is
// it placed in another job?), so job_placements gets an index on it. On a
// server, a trigger refuses a record that another job holds. On this PC's
// file, the job's placing state (JobPlacingState.h) is kept beside the copy
// of its definition, for placing while the server is away.
void CreateVersion8Placing(TArchiveConnection &c)
{
    c.Exec(QStringLiteral("CREATE INDEX job_placements_record ON job_placements (record_key)"));
    if (c.IsSqlite()) {
        c.Exec(QStringLiteral("ALTER TABLE job_cache ADD COLUMN placing_state BLOB"));
        return;
    }
    const QString schema = c.Scalar(QStringLiteral("SELECT quote_ident(current_schema())")).toString();
    c.Exec(QString::fromLatin1(kOneJobFunction).arg(schema).arg(kJobLedgerLockClass + 1));
    c.Exec(QStringLiteral("REVOKE EXECUTE ON FUNCTION job_event_one_job() FROM PUBLIC"));
    // Before job_events_stamp (triggers of one kind fire in name order).
    c.Exec(QStringLiteral("CREATE TRIGGER job_events_one_job BEFORE INSERT ON job_events "
                          "FOR EACH ROW EXECUTE FUNCTION job_event_one_job()"));
}
