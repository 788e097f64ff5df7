// The list of jobs: how far each has come, what fails, when a crew last
// placed a record in it.
#include "WebPages.h"

#include "ArchiveConnection.h"
#include "ArchiveJobSource.h"
#include "JobStatistics.h"
#include "PackageLedger.h"
#include "WebHtml.h"
#include "WebPageParts.h"

#include <QHash>
#include <QSqlQuery>

namespace {

// When each live job's ledger last had an event, by the crew's clock, by
// job name. One query for all jobs: the list is asked for often.
QHash<QString, qint64> LastActivity(TArchiveConnection &connection)
{
    QSqlQuery query = connection.Exec(
        QStringLiteral("SELECT j.name, MAX(e.at_ms) FROM jobs j JOIN job_events e ON e.job_id = j.id "
                       "WHERE j.retired_at_ms IS NULL GROUP BY j.name"));
    QHash<QString, qint64> last;
    while (query.next())
        last.insert(query.value(0).toString(), query.value(1).toLongLong());
    return last;
}

} // namespace

TWebPage JobsPage(TWebContext &context)
{
    TArchiveJobSource source(context.archive);
    const QList<TJobListing> jobs = source.Jobs();
    const QHash<QString, qint64> last = LastActivity(context.archive);
    QString rows;
    for (const TJobListing &job : jobs) {
        qint64 planned = 0, done = 0, fails = 0;
        for (const TClosureProgress &p : ClosureProgress(source.Counts(job.name))) {
            planned += p.planned;
            done += p.done;
            fails += p.fails;
        }
        const auto at = last.constFind(job.name);
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td>%3%4</tr>")
                    .arg(LinkHtml(JobUrl(job.name), job.name),
                         BarHtml(planned > 0 ? double(done) / double(planned) : 0.0,
                                 QStringLiteral("%1 of %2").arg(done).arg(planned)),
                         CellHtml(QString::number(fails), fails > 0 ? QStringLiteral("fail") : QString()),
                         CellHtml(at == last.constEnd() ? QStringLiteral("none yet") : PackageTimeText(*at)));
    }
    QString main = QStringLiteral("<h1>Jobs</h1>");
    if (jobs.isEmpty())
        main += QStringLiteral("<p>The archive holds no jobs.</p>");
    else
        main += ScrollingHtml(QStringLiteral("<table id=\"jobs\">%1%2</table>")
                                  .arg(HeaderRowHtml({QStringLiteral("Job"), QStringLiteral("Positions done"),
                                                      QStringLiteral("Fails"), QStringLiteral("Last activity")}),
                                       rows));
    return {QStringLiteral("Jobs"), main, {}};
}
