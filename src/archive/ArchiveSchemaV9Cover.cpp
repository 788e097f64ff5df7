#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"
#include "ArchiveLedgerTriggers.h"

// A cover sheet's fields of a job: its customer and reference, and the plan
// file it was imported from (name, modification time, SHA-256).
//
// Customer and reference are the office's, as the limits are: a change is
// an entry of job_admin_events of kind 'customer' (customer, reference, and
// what they were in old_customer, old_reference), applied on a server by
// job_admin_apply as the tables' owner, so a crew without INSERT on
// job_admin_events cannot change them. The plan file is written with the
// plan by whoever imports it (a crew may: UPDATE on jobs is in the README's
// second grants block). Jobs made before have none of these: empty texts,
// no modification time.

namespace {

// As version 8's, and what a customer entry had before.
const char *const kAdminStampFunction = R"sql(
CREATE OR REPLACE FUNCTION job_admin_stamp() RETURNS TRIGGER
LANGUAGE plpgsql SET search_path = %1, pg_temp AS $fn$
DECLARE
    j jobs%ROWTYPE;
BEGIN
    PERFORM pg_advisory_xact_lock(%2, (NEW.job_id % 2147483647)::INTEGER);
    SELECT * INTO j FROM jobs WHERE id = NEW.job_id;
    NEW.old_name := j.name;
    NEW.old_limit_loss := j.limit_loss;
    NEW.old_limit_angle := j.limit_angle;
    NEW.old_customer := j.customer;
    NEW.old_reference := j.reference;
    NEW.db_user := session_user;
    RETURN NEW;
END
$fn$)sql";

// Version 8's kinds as they were, and the customer entry.
const char *const kAdminApplyFunction = R"sql(
CREATE OR REPLACE FUNCTION job_admin_apply() RETURNS TRIGGER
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
    ELSIF NEW.kind = 'customer' THEN
        UPDATE jobs SET customer = NEW.customer, reference = NEW.reference WHERE id = NEW.job_id;
    ELSE
        RAISE EXCEPTION 'no such change of a job: "%"', NEW.kind;
    END IF;
    RETURN NULL;
END
$fn$)sql";

// A crew that may import plans has UPDATE on jobs (for the plan file), but
// the name, the limits, the customer and reference, and whether the job is
// retired are the office's, changed through job_admin_events only: a
// direct UPDATE of them by a role other than the tables' owner (whom
// job_admin_apply runs as) is refused, so that no limit changes without
// the placements being judged again and the change kept.
const char *const kOfficeColumnsFunction = R"sql(
CREATE FUNCTION jobs_office_columns() RETURNS TRIGGER
LANGUAGE plpgsql SET search_path = %1, pg_temp AS $fn$
BEGIN
    IF (NEW.name, NEW.limit_loss, NEW.limit_angle, NEW.customer, NEW.reference, NEW.retired_at_ms)
           IS DISTINCT FROM
       (OLD.name, OLD.limit_loss, OLD.limit_angle, OLD.customer, OLD.reference, OLD.retired_at_ms)
       AND NOT pg_has_role(current_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'USAGE') THEN
        RAISE EXCEPTION 'the name, limits, customer and reference of the job "%" are the office''s: they change '
                        'through job_admin_events, not by an UPDATE of jobs', OLD.name
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$fn$)sql";

} // namespace

void CreateVersion9Cover(TArchiveConnection &c)
{
    for (const char *column : {"customer TEXT NOT NULL DEFAULT ''", "reference TEXT NOT NULL DEFAULT ''",
                               "plan_file_name TEXT NOT NULL DEFAULT ''", "plan_file_modified_ms {INT64}",
                               "plan_file_sha256 TEXT NOT NULL DEFAULT ''"})
        c.Exec(ArchiveTyped(c, QStringLiteral("ALTER TABLE jobs ADD COLUMN %1").arg(QLatin1String(column))));
    for (const char *column : {"customer TEXT NOT NULL DEFAULT ''", "reference TEXT NOT NULL DEFAULT ''",
                               "old_customer TEXT NOT NULL DEFAULT ''", "old_reference TEXT NOT NULL DEFAULT ''"})
        c.Exec(QStringLiteral("ALTER TABLE job_admin_events ADD COLUMN %1").arg(QLatin1String(column)));
    if (c.IsSqlite())
        return;
    const QString schema = c.Scalar(QStringLiteral("SELECT quote_ident(current_schema())")).toString();
    c.Exec(QString::fromLatin1(kAdminStampFunction).arg(schema).arg(kJobLedgerLockClass));
    c.Exec(QString::fromLatin1(kAdminApplyFunction).arg(schema));
    c.Exec(QString::fromLatin1(kOfficeColumnsFunction).arg(schema));
    c.Exec(QStringLiteral("CREATE TRIGGER jobs_office_columns BEFORE UPDATE ON jobs "
                          "FOR EACH ROW EXECUTE FUNCTION jobs_office_columns()"));
}
