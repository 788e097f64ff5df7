#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

// A job's link budget: what a traced fibre may lose end to end.
void CreateVersion9Links(TArchiveConnection &c)
{
    Q_UNUSED(c);
}
