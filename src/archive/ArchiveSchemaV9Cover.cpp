#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

// A cover sheet's fields of a job: its customer and reference, and the plan file it was imported from.
void CreateVersion9Cover(TArchiveConnection &c)
{
    Q_UNUSED(c);
}
