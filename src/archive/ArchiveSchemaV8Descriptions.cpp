#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

// Cables and closures described. A cable: its type and maker as the office
// writes them, a custom colour table ("#RRGGBB name" a line; empty for the
// built-in schemes) and whether its fibre count was given by the office
// (fibre_count_set 1: a plan naming a fibre beyond it is refused) or only
// made room for the highest fibre a plan named (0, what every cable of an
// older archive was). A closure: its WGS 84 coordinates (NULL where not
// given), make and model. Existing rows keep what they had and get empty
// descriptions.
void CreateVersion8Descriptions(TArchiveConnection &c)
{
    for (const char *column : {"cable_type TEXT NOT NULL DEFAULT ''", "maker TEXT NOT NULL DEFAULT ''",
                               "colours TEXT NOT NULL DEFAULT ''", "fibre_count_set INTEGER NOT NULL DEFAULT 0"})
        c.Exec(QStringLiteral("ALTER TABLE job_cables ADD COLUMN %1").arg(QLatin1String(column)));
    for (const char *column : {"latitude {REAL}", "longitude {REAL}", "make TEXT NOT NULL DEFAULT ''",
                               "model TEXT NOT NULL DEFAULT ''"})
        c.Exec(ArchiveTyped(c, QStringLiteral("ALTER TABLE job_closures ADD COLUMN %1").arg(QLatin1String(column))));
}
