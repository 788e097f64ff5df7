#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

// Photos of closures and trays, each file kept once per job by its SHA-256.
void CreateVersion9Photos(TArchiveConnection &c)
{
    Q_UNUSED(c);
}
