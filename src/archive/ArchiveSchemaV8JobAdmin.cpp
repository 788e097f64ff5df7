#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

void CreateVersion8JobAdmin(TArchiveConnection &c)
{
    Q_UNUSED(c);
}
