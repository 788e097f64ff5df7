#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

// The customer's acceptance of a job's closures: each verdict an event of
// the job's ledger (who, from the database's own session user on a server;
// when), never changed nor deleted.
void CreateVersion10Acceptance(TArchiveConnection &connection)
{
    Q_UNUSED(connection);
}
