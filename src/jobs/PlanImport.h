#pragma once
// Importing a plan file read with ReadPlanFile, as the command line and the
// window do: its fibres checked against the fibre counts the office gave
// (its own cables sheet first, then the archive's cables), then its rows,
// cables, closures and distances stored.
#include "JobStore.h"
#include "PlanFile.h"

// Nothing is imported when the plan has problems (already, or a fibre
// beyond a count the archive knows: added to plan.problems), and then the
// result is empty. Throws EPlanChangesSpliced (unless force) and EAppError.
std::optional<TPlanImportResult> ImportPlanFile(TArchiveConnection &connection, const QString &job, TPlanFile &plan,
                                                bool force);
// "28,800 rows: ...; 2 cables and 3 closures made".
QString PlanImportSummary(const TPlanImportResult &result);
