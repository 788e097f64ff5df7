/*
 * Takes a parsed plan into a job's archive and words the result for the user. The plan's fibres
 * are first checked against the known counts, and a single problem ends the import before anything
 * is written. The rows go in first, then the closure distances and the source file's details, so a
 * throw from ImportPlan leaves those two untouched.
 */
#include "PlanImport.h"

#include "JobTraceStore.h"
#include "UAddrDef.h"

#include <QSqlQuery>

namespace {

// The file the job's plan now comes from, for its cover sheet; a plan made
// in memory (no file) leaves what was kept.
void KeepPlanSource(TArchiveConnection &c, const QString &job, const TPlanSource &source)
{
    if (source.IsEmpty())
        return;
    // A file without a modification time stores a typed null, so an earlier plan's time does not
    // linger.
    c.Exec(QStringLiteral("UPDATE jobs SET plan_file_name = ?, plan_file_modified_ms = ?, plan_file_sha256 = ? "
                          "WHERE id = ?"),
           {source.name,
            source.modifiedMs ? QVariant(*source.modifiedMs) : QVariant(QMetaType::fromType<qint64>()),
            QString::fromLatin1(source.sha256Hex), TJobStore(c).JobId(job)});
}

} // namespace

std::optional<TPlanImportResult> ImportPlanFile(TArchiveConnection &c, const QString &job, TPlanFile &plan, bool force)
{
    if (!plan.problems.isEmpty())
        return std::nullopt;
    QHash<QString, int> counts;
    // Only counts flagged as set bound the fibres; other cables are left out and so go unchecked.
    QSqlQuery given = c.Exec(QStringLiteral("SELECT name, fibre_count FROM job_cables WHERE job_id = ? AND fibre_count_set = 1"),
                             {TJobStore(c).JobId(job)});
    while (given.next())
        counts.insert(given.value(0).toString(), given.value(1).toInt());
    given.finish();
    // Replaces equal names: 48 in the archive and 96 in the workbook checks against 96.
    counts.insert(PlanFibreCounts(plan)); // what the workbook says now
    CheckPlanFibreCounts(plan, counts);
    if (!plan.problems.isEmpty())
        return std::nullopt;
    const TPlanImportResult result =
        TJobStore(c).ImportPlan(job, plan.rows, TPlanImportOptions{force, plan.cables, plan.closures});
    // A plan without distances leaves the stored ones alone.
    if (!plan.closureDistanceM.isEmpty())
        TJobTraceStore(c).SetClosureDistances(job, plan.closureDistanceM);
    KeepPlanSource(c, job, plan.source);
    return result;
}

QString PlanImportSummary(const TPlanImportResult &result)
{
    QString text = PlanImportText(result);
    if (result.cablesAdded > 0 || result.closuresAdded > 0)
        text += QStringLiteral("; %1 and %2 made").arg(Counted(result.cablesAdded, "cable", "cables"),
                                                        Counted(result.closuresAdded, "closure", "closures"));
    return text;
}
