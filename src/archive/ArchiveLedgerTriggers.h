#pragma once
// The server's own code for the job ledger (PostgreSQL only). A crew may
// add job events and read; everything the events add up to (job_placements,
// and the closures and trays a placement names) is written by triggers on
// job_events that run as the role owning the tables, in the event's own
// transaction, so that no grant to a crew reaches those rows. SQLite, one
// user and no roles, keeps doing the same work in the program (JobStore).
class TArchiveConnection;

// The advisory lock class the ledger's triggers take, with the job's id as
// the second key: writers of one job's ledger go one at a time, so each
// sees every placement stored before it (one newest attempt per position).
constexpr int kJobLedgerLockClass = 1246710338;

// Slots of a tray that a placement makes (as TJobTray::kDefaultTrayCapacity).
constexpr int kLedgerTrayCapacity = 12;

// Creates the functions and triggers in the current schema, owned by the
// role running it. Schema version 7 on.
void CreateJobLedgerTriggers(TArchiveConnection &connection);
