#include "ArchiveLedgerTriggers.h"

#include "ArchiveConnection.h"

#include <QStringList>

namespace {

// A record's own date-time as ParseRecordTime reads it ("2024/05/01
// 10:00:00", also with "-" or "." in the date, "-" or "/" in the time, and
// without seconds), in ms since the epoch as UTC; NULL where it does not
// read as one. Never raises: a bad date-time is no error of the event.
const char *const kRecordTimeFunction = R"sql(
CREATE FUNCTION job_record_time_ms(stamp BYTEA) RETURNS BIGINT
LANGUAGE plpgsql IMMUTABLE AS $fn$
DECLARE
    t TEXT;
    m TEXT[];
    y INTEGER; mo INTEGER; d INTEGER; h INTEGER; mi INTEGER; s INTEGER;
BEGIN
    IF stamp IS NULL THEN
        RETURN NULL;
    END IF;
    -- Bytes up to 32 trimmed at both ends (a zero byte reads as \000 here).
    t := encode(stamp, 'escape');
    t := regexp_replace(t, '^([\x01-\x20]|\\000)+', '');
    t := regexp_replace(t, '([\x01-\x20]|\\000)+$', '');
    m := regexp_match(t, '^([0-9]{1,5})([/.-])([0-9]{1,5})\2([0-9]{1,5}) +([0-9]{1,5})([:/-])([0-9]{1,5})(\6([0-9]{1,5}))?$');
    IF m IS NULL THEN
        RETURN NULL;
    END IF;
    y := m[1]::INTEGER; mo := m[3]::INTEGER; d := m[4]::INTEGER;
    h := m[5]::INTEGER; mi := m[7]::INTEGER; s := COALESCE(m[9]::INTEGER, 0);
    IF y < 1 OR mo < 1 OR mo > 12 OR d < 1 OR h > 23 OR mi > 59 OR s > 59 THEN
        RETURN NULL;
    END IF;
    IF d > EXTRACT(DAY FROM make_date(y, mo, 1) + INTERVAL '1 month' - INTERVAL '1 day') THEN
        RETURN NULL;
    END IF;
    RETURN (EXTRACT(EPOCH FROM make_timestamp(y, mo, d, h, mi, s)) * 1000)::BIGINT;
END
$fn$)sql";

// JudgeSpliceNumbers's rule: each limit the stricter of the record's and
// the job's; a splice fails when a figure exceeds its limit, passes when
// all three were tested, and is unknown otherwise.
const char *const kJudgementFunction = R"sql(
CREATE FUNCTION job_judgement(loss DOUBLE PRECISION, loss_threshold DOUBLE PRECISION,
                              left_angle DOUBLE PRECISION, right_angle DOUBLE PRECISION,
                              angle_threshold DOUBLE PRECISION, job_loss DOUBLE PRECISION,
                              job_angle DOUBLE PRECISION) RETURNS TEXT
LANGUAGE plpgsql IMMUTABLE AS $fn$
DECLARE
    loss_limit DOUBLE PRECISION := loss_threshold;
    angle_limit DOUBLE PRECISION := angle_threshold;
    made INTEGER := 0;
    failed BOOLEAN := FALSE;
BEGIN
    IF job_loss IS NOT NULL AND (loss_threshold IS NULL OR job_loss < loss_threshold) THEN
        loss_limit := job_loss;
    END IF;
    IF job_angle IS NOT NULL AND (angle_threshold IS NULL OR job_angle < angle_threshold) THEN
        angle_limit := job_angle;
    END IF;
    IF loss IS NOT NULL AND loss_limit IS NOT NULL THEN
        made := made + 1;
        failed := failed OR loss > loss_limit;
    END IF;
    IF left_angle IS NOT NULL AND angle_limit IS NOT NULL THEN
        made := made + 1;
        failed := failed OR left_angle > angle_limit;
    END IF;
    IF right_angle IS NOT NULL AND angle_limit IS NOT NULL THEN
        made := made + 1;
        failed := failed OR right_angle > angle_limit;
    END IF;
    RETURN CASE WHEN failed THEN 'fail' WHEN made = 3 THEN 'pass' ELSE 'unknown' END;
END
$fn$)sql";

// Which attempt at a position is the newest (SortAttemptsNewestFirst's
// order): by the record's own date-time (none counts as the oldest), then
// the one placed later, then the larger event key.
const char *const kMarkNewestFunction = R"sql(
CREATE FUNCTION job_mark_newest(j BIGINT, c TEXT, t INTEGER, s INTEGER) RETURNS VOID
LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $fn$
BEGIN
    UPDATE job_placements SET newest = CASE WHEN record_key = (
        SELECT n.record_key FROM job_placements n
        WHERE n.job_id = j AND n.closure = c AND n.tray = t AND n.slot = s
        ORDER BY (n.record_time_ms IS NULL), n.record_time_ms DESC, n.placed_at_ms DESC, n.event_key DESC
        LIMIT 1) THEN 1 ELSE 0 END
    WHERE job_id = j AND closure = c AND tray = t AND slot = s;
END
$fn$)sql";

// A record's placement in a job, folded again from all its events (they
// may have come in any order, and an undo may name any of them): the
// latest event not undone decides; an "unplace" takes the record out. The
// record where they leave it is judged by its own limits and the job's.
const char *const kRefoldFunction = R"sql(
CREATE FUNCTION job_placement_refold(j BIGINT, k BYTEA) RETURNS VOID
LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $fn$
DECLARE
    e job_events%ROWTYPE;
    had BOOLEAN;
    was_closure TEXT; was_tray INTEGER; was_slot INTEGER;
    archived BOOLEAN;
    f_loss BYTEA := ''; f_loss_threshold BYTEA := ''; f_left BYTEA := ''; f_right BYTEA := '';
    f_angle_threshold BYTEA := '';
    n_loss DOUBLE PRECISION; n_loss_threshold DOUBLE PRECISION; n_left DOUBLE PRECISION;
    n_right DOUBLE PRECISION; n_angle_threshold DOUBLE PRECISION;
    job_loss DOUBLE PRECISION; job_angle DOUBLE PRECISION;
BEGIN
    SELECT closure, tray, slot INTO was_closure, was_tray, was_slot
        FROM job_placements WHERE job_id = j AND record_key = k;
    had := FOUND;
    SELECT * INTO e FROM job_events x
        WHERE x.job_id = j AND x.record_key = k AND x.kind <> 'undo'
          AND NOT EXISTS (SELECT 1 FROM job_events u
                          WHERE u.job_id = j AND u.kind = 'undo' AND u.batch_key = x.batch_key)
        ORDER BY x.at_ms DESC, x.id DESC LIMIT 1;
    IF NOT FOUND OR e.kind = 'unplace' THEN
        DELETE FROM job_placements WHERE job_id = j AND record_key = k;
        IF had THEN
            PERFORM job_mark_newest(j, was_closure, was_tray, was_slot);
        END IF;
        RETURN;
    END IF;
    -- A record the archive does not hold cannot be judged. Records never
    -- change once archived, so what is read now stays true.
    SELECT d.estimation_loss, d.loss_threshold, d.left_fiber_cleave_angle, d.right_fiber_cleave_angle,
           d.cleave_angle_threshold, r.estimation_loss_num, r.loss_threshold_num,
           r.left_fiber_cleave_angle_num, r.right_fiber_cleave_angle_num, r.cleave_angle_threshold_num
        INTO f_loss, f_loss_threshold, f_left, f_right, f_angle_threshold, n_loss, n_loss_threshold,
             n_left, n_right, n_angle_threshold
        FROM records r JOIN record_data d ON d.record_id = r.id WHERE r.record_key = k;
    archived := FOUND;
    IF NOT archived THEN
        f_loss := ''; f_loss_threshold := ''; f_left := ''; f_right := ''; f_angle_threshold := '';
    END IF;
    SELECT limit_loss, limit_angle INTO job_loss, job_angle FROM jobs WHERE id = j;
    INSERT INTO job_placements (job_id, record_key, closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b,
                                event_key, placed_at_ms, technician, source_pc, record_name, record_date_time,
                                record_file_name, record_time_ms, record_archived, estimation_loss,
                                loss_threshold, left_fiber_cleave_angle, right_fiber_cleave_angle,
                                cleave_angle_threshold, result, splicer, newest)
        VALUES (j, k, e.closure, e.tray, e.slot, e.cable_a, e.fibre_a, e.cable_b, e.fibre_b, e.event_key,
                e.at_ms, e.technician, e.source_pc, e.record_name, e.record_date_time, e.record_file_name,
                job_record_time_ms(e.record_date_time), CASE WHEN archived THEN 1 ELSE 0 END, f_loss,
                f_loss_threshold, f_left, f_right, f_angle_threshold,
                job_judgement(n_loss, n_loss_threshold, n_left, n_right, n_angle_threshold, job_loss, job_angle),
                e.splicer, 0)
        ON CONFLICT (job_id, record_key) DO UPDATE SET
            closure = excluded.closure, tray = excluded.tray, slot = excluded.slot,
            cable_a = excluded.cable_a, fibre_a = excluded.fibre_a, cable_b = excluded.cable_b,
            fibre_b = excluded.fibre_b, event_key = excluded.event_key, placed_at_ms = excluded.placed_at_ms,
            technician = excluded.technician, source_pc = excluded.source_pc,
            record_name = excluded.record_name, record_date_time = excluded.record_date_time,
            record_file_name = excluded.record_file_name, record_time_ms = excluded.record_time_ms,
            record_archived = excluded.record_archived, estimation_loss = excluded.estimation_loss,
            loss_threshold = excluded.loss_threshold,
            left_fiber_cleave_angle = excluded.left_fiber_cleave_angle,
            right_fiber_cleave_angle = excluded.right_fiber_cleave_angle,
            cleave_angle_threshold = excluded.cleave_angle_threshold, result = excluded.result,
            splicer = excluded.splicer, newest = 0;
    PERFORM job_mark_newest(j, e.closure, e.tray, e.slot);
    IF had AND (was_closure, was_tray, was_slot) IS DISTINCT FROM (e.closure, e.tray, e.slot) THEN
        PERFORM job_mark_newest(j, was_closure, was_tray, was_slot);
    END IF;
END
$fn$)sql";

// Before an event is stored: the job's ledger lock (held to the end of the
// transaction), and who stored it as the server knows them, whatever the
// client sent. session_user: the login, also after SET ROLE.
const char *const kStampFunction = R"sql(
CREATE FUNCTION job_event_stamp() RETURNS TRIGGER
LANGUAGE plpgsql SET search_path = %1, pg_temp AS $fn$
BEGIN
    PERFORM pg_advisory_xact_lock(%2, (NEW.job_id % 2147483647)::INTEGER);
    NEW.db_user := session_user;
    RETURN NEW;
END
$fn$)sql";

// After an event is stored: the placements it changes, and the closure and
// tray a placement names when the job lacks them.
const char *const kFoldFunction = R"sql(
CREATE FUNCTION job_event_fold() RETURNS TRIGGER
LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $fn$
DECLARE
    k BYTEA;
BEGIN
    IF NEW.kind = 'undo' THEN
        FOR k IN SELECT DISTINCT record_key FROM job_events
                 WHERE job_id = NEW.job_id AND batch_key = NEW.batch_key AND kind <> 'undo' LOOP
            PERFORM job_placement_refold(NEW.job_id, k);
        END LOOP;
        RETURN NULL;
    END IF;
    PERFORM job_placement_refold(NEW.job_id, NEW.record_key);
    IF NEW.kind IN ('place', 'move') AND NEW.closure <> '' AND NEW.tray > 0 AND NEW.slot > 0 THEN
        INSERT INTO job_closures (job_id, name, location) VALUES (NEW.job_id, NEW.closure, '')
            ON CONFLICT DO NOTHING;
        INSERT INTO job_trays (job_id, closure, number, capacity)
            VALUES (NEW.job_id, NEW.closure, NEW.tray, GREATEST(%2, NEW.slot))
            ON CONFLICT DO NOTHING;
    END IF;
    RETURN NULL;
END
$fn$)sql";

} // namespace

void CreateJobLedgerTriggers(TArchiveConnection &c)
{
    // The functions that write run as their owner (the role making the
    // tables) with a search path of this schema alone, so that a crew's
    // own objects can never stand in for the tables.
    const QString schema = c.Scalar(QStringLiteral("SELECT quote_ident(current_schema())")).toString();
    c.Exec(QString::fromLatin1(kRecordTimeFunction));
    c.Exec(QString::fromLatin1(kJudgementFunction));
    c.Exec(QString::fromLatin1(kMarkNewestFunction).arg(schema));
    c.Exec(QString::fromLatin1(kRefoldFunction).arg(schema));
    c.Exec(QString::fromLatin1(kStampFunction).arg(schema).arg(kJobLedgerLockClass));
    c.Exec(QString::fromLatin1(kFoldFunction).arg(schema).arg(kLedgerTrayCapacity));
    // Every role may call a function unless told otherwise; these are the
    // triggers' alone.
    for (const char *function : {"job_mark_newest(BIGINT, TEXT, INTEGER, INTEGER)",
                                 "job_placement_refold(BIGINT, BYTEA)", "job_event_stamp()", "job_event_fold()"})
        c.Exec(QStringLiteral("REVOKE EXECUTE ON FUNCTION %1 FROM PUBLIC").arg(QLatin1String(function)));
    c.Exec(QStringLiteral("CREATE TRIGGER job_events_stamp BEFORE INSERT ON job_events "
                          "FOR EACH ROW EXECUTE FUNCTION job_event_stamp()"));
    c.Exec(QStringLiteral("CREATE TRIGGER job_events_fold AFTER INSERT ON job_events "
                          "FOR EACH ROW EXECUTE FUNCTION job_event_fold()"));
}
