#pragma once
// What changed in a job since a page was drawn, as one number: the live
// script of a page asks for it every few seconds and fetches the page
// again only when it moved.
#include <QString>

class TArchiveConnection;

// A number that grows with every event stored for the job: placements (each
// a ledger event), acceptances, traces and their retirements, photos and
// changes to the job itself. It is the sum of the newest row id of each of
// these tables for the job: rows are only ever added, so any new one makes
// it larger. One query, each part answered from an index on job_id.
// A page reads it BEFORE it reads what it shows, so that an event stored
// between the two makes the next ask fetch the page again rather than go
// unseen. Throws EWebNotFound when no job (not retired) is named `job`.
qint64 JobChangeCursor(TArchiveConnection &archive, const QString &job);
