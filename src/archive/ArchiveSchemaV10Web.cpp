#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

// The web view's sign-in sessions and sign-in attempts, kept in the archive
// so that several servers behind one proxy share them.
void CreateVersion10Web(TArchiveConnection &connection)
{
    Q_UNUSED(connection);
}
