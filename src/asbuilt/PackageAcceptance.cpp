/*
 * Tells the customer's verdicts on the package's closures in two forms: a CSV with the history of
 * verdicts, and one line of counts. Both go by the closures the job holds, so verdicts on other
 * closures are left out.
 */
#include "PackageAcceptance.h"

#include "ReportExporters.h"
#include "UAddrDef.h"

#include <QDateTime>
#include <QSet>

QByteArray AcceptanceCsv(const TAsBuiltJob &job)
{
    QSet<QString> shown;
    for (const TAsBuiltClosure &c : job.closures)
        shown.insert(c.name);
    QByteArray out = CsvByteOrderMark();
    AppendCsvRow(out, {QStringLiteral("closure"), QStringLiteral("verdict"), QStringLiteral("comment"),
                       QStringLiteral("who"), QStringLiteral("time")});
    for (const TAcceptanceEvent &e : job.cover.acceptanceEvents)
        if (shown.contains(e.closure))
            AppendCsvRow(out, {e.closure, VerdictWord(e.verdict), e.comment, e.who,
                               QDateTime::fromMSecsSinceEpoch(e.atMs, Qt::UTC)
                                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))});
    return out;
}

TClosureAcceptance ClosureAcceptanceOf(const TAsBuiltJob &job, const QString &closure)
{
    for (const TClosureAcceptance &a : job.cover.acceptance)
        if (a.closure == closure)
            return a;
    TClosureAcceptance none;
    // Keeps the name, so that a closure without a verdict can still be shown under it.
    none.closure = closure;
    return none;
}

QByteArray AcceptanceInfoLine(const TAsBuiltJob &job)
{
    qint64 accepted = 0, rejected = 0, reopened = 0, open = 0;
    for (const TAsBuiltClosure &c : job.closures) {
        const TClosureAcceptance a = ClosureAcceptanceOf(job, c.name);
        // The order matters: a re-opened closure still has its last verdict, so re-opening is
        // tested before it. Accepted and then re-opened counts as re-opened. Each closure falls in
        // one group, so the four numbers add up to the closures.
        if (!a.last)
            ++open;
        else if (a.reopenedAtMs != 0)
            ++reopened;
        else if (a.last->verdict == AcceptanceVerdict::Accepted)
            ++accepted;
        else
            ++rejected;
    }
    return QStringLiteral("acceptance: %1 accepted, %2 rejected, %3 re-opened, %4 not judged\n")
        .arg(Counted(accepted, "closure", "closures"))
        .arg(rejected)
        .arg(reopened)
        .arg(open)
        .toUtf8();
}
