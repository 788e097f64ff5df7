#include "JobLookup.h"

#include "AppError.h"
#include "ArchiveConnection.h"

#include <QSqlQuery>
#include <QStringList>

namespace {

// Every job not retired, with its id. A job list is short (tens, hundreds):
// comparing here, with Qt's case folding, finds the same on both back ends
// (SQLite's lower() folds ASCII only).
QList<TFoundJob> LiveJobs(TArchiveConnection &c)
{
    QList<TFoundJob> jobs;
    QSqlQuery query = c.Exec(QStringLiteral("SELECT id, name FROM jobs WHERE retired_at_ms IS NULL"));
    while (query.next())
        jobs.append(TFoundJob{query.value(0).toLongLong(), query.value(1).toString()});
    return jobs;
}

} // namespace

std::optional<TFoundJob> FindLiveJob(TArchiveConnection &c, const QString &given)
{
    const QVariant exact =
        c.Scalar(QStringLiteral("SELECT id FROM jobs WHERE name = ? AND retired_at_ms IS NULL"), {given});
    if (exact.isValid())
        return TFoundJob{exact.toLongLong(), given};
    QList<TFoundJob> alike;
    for (const TFoundJob &job : LiveJobs(c))
        if (job.name.compare(given, Qt::CaseInsensitive) == 0)
            alike.append(job);
    if (alike.isEmpty())
        return std::nullopt;
    if (alike.size() > 1) {
        QStringList names;
        for (const TFoundJob &job : alike)
            names << QStringLiteral("\"%1\"").arg(job.name);
        throw EAppError(QStringLiteral("\"%1\" may mean any of the jobs %2 in %3: give the name as it is spelt.")
                            .arg(given, names.join(QStringLiteral(", ")), c.Where()));
    }
    return alike.first();
}

std::optional<QString> LiveJobNamedLike(TArchiveConnection &c, const QString &name, qint64 except)
{
    for (const TFoundJob &job : LiveJobs(c))
        if (job.id != except && job.name.compare(name, Qt::CaseInsensitive) == 0)
            return job.name;
    return std::nullopt;
}
