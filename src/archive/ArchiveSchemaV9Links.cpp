#include "ArchiveSchemaSteps.h"

#include "AppError.h"
#include "ArchiveConnection.h"
#include "LinkBudget.h"
#include "SorReader.h"

#include <QSqlQuery>

#include <utility>
#include <vector>

namespace {

// Sets total_loss_db of every stored trace to what its file's bytes say; a
// hundred files at a time, read before they are written. A file that no
// longer reads, or holds no summary, keeps NULL.
void FillTraceTotalLosses(TArchiveConnection &c)
{
    QSqlQuery update = c.Prepare(QStringLiteral("UPDATE job_traces SET total_loss_db = ? WHERE id = ?"));
    QSqlQuery read = c.Prepare(
        QStringLiteral("SELECT id, file_name, file_bytes FROM job_traces WHERE id > ? ORDER BY id LIMIT 100"));
    qint64 after = 0;
    for (;;) {
        c.Run(read, {after});
        std::vector<std::pair<qint64, std::optional<double>>> losses;
        while (read.next()) {
            std::optional<double> total;
            try {
                total = TraceTotalLossDb(ReadSor(read.value(2).toByteArray(), read.value(1).toString()));
            } catch (const EAppError &) {
            }
            losses.emplace_back(read.value(0).toLongLong(), total);
        }
        read.finish();
        if (losses.empty())
            break;
        for (const auto &[id, total] : losses)
            if (total)
                c.Run(update, {*total, id});
        after = losses.back().first;
    }
    update.finish();
}

} // namespace

// A job's link budget: what a traced fibre may lose end to end (LinkBudget.h),
// beside the OTDR limit in jobs and written as it is: one figure a link
// (budget_link_db, NULL where the parts count), or dB per km, per splice and
// for the connectors (a count times dB each; a count of 0: dB in all). All
// NULL and 0: no budget, as every job had before. And each trace's loss end
// to end as its file says (NULL where it says none), kept so that the link
// report needs no file read back; the traces stored before get it from
// their bytes.
void CreateVersion9Links(TArchiveConnection &c)
{
    c.Exec(ArchiveTyped(c, QStringLiteral("ALTER TABLE jobs ADD COLUMN budget_link_db {REAL}")));
    c.Exec(ArchiveTyped(c, QStringLiteral("ALTER TABLE jobs ADD COLUMN budget_km_db {REAL} NOT NULL DEFAULT 0")));
    c.Exec(ArchiveTyped(c, QStringLiteral("ALTER TABLE jobs ADD COLUMN budget_splice_db {REAL} NOT NULL DEFAULT 0")));
    c.Exec(QStringLiteral("ALTER TABLE jobs ADD COLUMN budget_connectors INTEGER NOT NULL DEFAULT 0"));
    c.Exec(ArchiveTyped(c, QStringLiteral("ALTER TABLE jobs ADD COLUMN budget_connector_db {REAL} NOT NULL DEFAULT 0")));
    c.Exec(ArchiveTyped(c, QStringLiteral("ALTER TABLE job_traces ADD COLUMN total_loss_db {REAL}")));
    FillTraceTotalLosses(c);
}
