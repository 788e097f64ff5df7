#include "WebChanges.h"

#include "ArchiveConnection.h"
#include "WebRoutes.h"

namespace {

// The job's tables that only ever gain rows, each with an id that grows.
const char *const kJobEventTables[] = {
    "job_events",             // placements and their undoing
    "job_traces",             // OTDR traces imported
    "job_trace_retirements",  // traces taken out of the reckoning
    "job_photos",             // photos added
    "job_admin_events",       // renamed, limits changed
    "job_acceptance_events",  // closures accepted or rejected
};

QString CursorSql()
{
    QStringList parts;
    for (const char *table : kJobEventTables)
        parts << QStringLiteral("COALESCE((SELECT MAX(id) FROM %1 WHERE job_id = j.id), 0)").arg(QLatin1String(table));
    return QStringLiteral("SELECT %1 FROM jobs j WHERE j.name = ? AND j.retired_at_ms IS NULL")
        .arg(parts.join(QStringLiteral(" + ")));
}

} // namespace

qint64 JobChangeCursor(TArchiveConnection &archive, const QString &job)
{
    static const QString sql = CursorSql();
    const QVariant cursor = archive.Scalar(sql, {job});
    if (!cursor.isValid())
        throw EWebNotFound(QStringLiteral("There is no job \"%1\" in %2.").arg(job, archive.Where()));
    return cursor.toLongLong();
}
