#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

void CreateVersion8Placing(TArchiveConnection &c)
{
    Q_UNUSED(c);
}
