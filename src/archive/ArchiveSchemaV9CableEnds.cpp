#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

// Each cable's A end, named by its location (the exchange, a closure),
// which decides the direction of a trace taken there; empty where not
// given. A trace's direction decided without it, from the closures'
// distances, is kept as guessed (direction_guessed 1) so that nobody takes
// it for a fact: every trace an older archive tied from its file's
// locations was decided that way. A direction given by hand is never
// guessed.
void CreateVersion9CableEnds(TArchiveConnection &c)
{
    c.Exec(QStringLiteral("ALTER TABLE job_cables ADD COLUMN a_end TEXT NOT NULL DEFAULT ''"));
    c.Exec(QStringLiteral("ALTER TABLE job_traces ADD COLUMN direction_guessed INTEGER NOT NULL DEFAULT 0"));
    c.Exec(QStringLiteral("UPDATE job_traces SET direction_guessed = 1 WHERE direction IS NOT NULL AND tied_by_hand = 0"));
}
