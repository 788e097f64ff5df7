#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

void CreateVersion8Descriptions(TArchiveConnection &c)
{
    Q_UNUSED(c);
}
