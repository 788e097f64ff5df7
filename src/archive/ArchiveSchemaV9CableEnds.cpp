#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

// Each cable's A end, named by its location, which decides the direction of a trace.
void CreateVersion9CableEnds(TArchiveConnection &c)
{
    Q_UNUSED(c);
}
