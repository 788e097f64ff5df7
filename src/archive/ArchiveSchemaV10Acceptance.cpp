#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"
#include "ArchiveLedgerTriggers.h"

// The customer's acceptance of a job's closures: each verdict an event of
// the job's ledger (who, from the database's own session user on a server;
// when), never changed nor deleted.
//
// A verdict keeps how far the job's ledger had come when it was given
// (ledger_event_id: the largest job_events.id of the job then), so that a
// placement stored after it is told by the ledger's own order, not by
// comparing clocks of PCs and server (src/jobs/ClosureAcceptance.cpp).
//
// On a server the trigger below takes the job's ledger lock (events of the
// job and verdicts on it are stored one after the other), stamps the
// session user and the server's clock, and reads the ledger's position,
// whatever the client sent: a client cannot forge who or when. An event's
// id is drawn again once its trigger holds that lock (below), so the ids of
// a job's events follow the order in which they were stored: of two PCs
// placing at the very moment of a verdict, the one whose id was drawn first
// but that waited longer for the lock cannot count as before the verdict.
// Nobody but the tables' owner is granted UPDATE or DELETE (README, Jobs).

namespace {

// SECURITY DEFINER only to read the ledger's position for a role that
// may not read job_events; session_user stays the login that connected.
const char *const kAcceptanceStampFunction = R"sql(
CREATE FUNCTION job_acceptance_stamp() RETURNS TRIGGER
LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $fn$
BEGIN
    PERFORM pg_advisory_xact_lock(%2, (NEW.job_id % 2147483647)::INTEGER);
    NEW.who := session_user;
    NEW.at_ms := (EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT;
    NEW.ledger_event_id := COALESCE((SELECT MAX(id) FROM job_events WHERE job_id = NEW.job_id), 0);
    RETURN NEW;
END
$fn$)sql";

// As before, and the event's id drawn under the job's ledger lock: the
// id the INSERT drew came before the wait. SECURITY DEFINER for the
// sequence, which crews are not granted; session_user stays the login.
const char *const kEventStampFunction = R"sql(
CREATE OR REPLACE FUNCTION job_event_stamp() RETURNS TRIGGER
LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $fn$
BEGIN
    PERFORM pg_advisory_xact_lock(%2, (NEW.job_id % 2147483647)::INTEGER);
    NEW.id := nextval(pg_get_serial_sequence('job_events', 'id'));
    NEW.db_user := session_user;
    RETURN NEW;
END
$fn$)sql";

} // namespace

void CreateVersion10Acceptance(TArchiveConnection &c)
{
    c.Exec(ArchiveTyped(c, QStringLiteral("CREATE TABLE job_acceptance_events ("
                                          " id {ID},"
                                          " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                          " closure TEXT NOT NULL,"
                                          " verdict TEXT NOT NULL CHECK (verdict IN ('accepted', 'rejected')),"
                                          " comment TEXT NOT NULL,"
                                          " who TEXT NOT NULL,"
                                          " at_ms {INT64} NOT NULL,"
                                          " ledger_event_id {INT64} NOT NULL)")));
    c.Exec(QStringLiteral("CREATE INDEX job_acceptance_events_job ON job_acceptance_events (job_id, id)"));
    c.Exec(QStringLiteral("CREATE INDEX job_events_job ON job_events (job_id, id)"));
    if (c.IsSqlite())
        return;
    const QString schema = c.Scalar(QStringLiteral("SELECT quote_ident(current_schema())")).toString();
    c.Exec(QString::fromLatin1(kAcceptanceStampFunction).arg(schema).arg(kJobLedgerLockClass));
    c.Exec(QStringLiteral("REVOKE EXECUTE ON FUNCTION job_acceptance_stamp() FROM PUBLIC"));
    c.Exec(QString::fromLatin1(kEventStampFunction).arg(schema).arg(kJobLedgerLockClass));
    c.Exec(QStringLiteral("REVOKE EXECUTE ON FUNCTION job_event_stamp() FROM PUBLIC"));
    c.Exec(QStringLiteral("CREATE TRIGGER job_acceptance_events_stamp BEFORE INSERT ON job_acceptance_events "
                          "FOR EACH ROW EXECUTE FUNCTION job_acceptance_stamp()"));
}
