/*
 * Stores verdicts on closures and works out from them where each closure stands.
 * AddClosureAcceptance appends a row to job_acceptance_events together with the ledger's position
 * at that moment. ReadLastVerdicts later compares this position with the events of the closure's
 * placements to see whether one came after the verdict. Nothing here updates or deletes a verdict,
 * so a changed mind is a further row and the highest id counts.
 */
#include "ClosureAcceptance.h"

#include "ArchiveConnection.h"
#include "ArchiveDenied.h"
#include "JobLookup.h"
#include "JobStore.h"

#include <QDateTime>
#include <QSqlQuery>

#include <algorithm>

namespace {

// A comment is a reviewer's sentence or paragraph, not a document.
constexpr qsizetype kMaxCommentLength = 4000;

// Turns a missing job into EJobMissing, so that storing and reading fail with the same words
// instead of a read giving an empty list.
TFoundJob Found(TArchiveConnection &c, const QString &job)
{
    const std::optional<TFoundJob> found = FindLiveJob(c, job);
    if (!found)
        throw EJobMissing(QStringLiteral("There is no job \"%1\" in %2.").arg(job, c.Where()));
    return *found;
}

// A null QString binds as NULL: no comment is an empty one.
QString NotNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QString WhenText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Expects id, closure, verdict, comment, who and at_ms as the first six columns; both SELECTs that
// feed it begin so, and further columns may follow.
TAcceptanceEvent EventOf(const QSqlQuery &row)
{
    TAcceptanceEvent e;
    e.id = row.value(0).toLongLong();
    e.closure = row.value(1).toString();
    // A verdict word that cannot be read counts as rejected, so it cannot make a closure appear
    // accepted.
    e.verdict = VerdictFromWord(row.value(2).toString()).value_or(AcceptanceVerdict::Rejected);
    e.comment = row.value(3).toString();
    e.who = row.value(4).toString();
    e.atMs = row.value(5).toLongLong();
    return e;
}

} // namespace

QString VerdictWord(AcceptanceVerdict verdict)
{
    return verdict == AcceptanceVerdict::Accepted ? QStringLiteral("accepted") : QStringLiteral("rejected");
}

std::optional<AcceptanceVerdict> VerdictFromWord(const QString &word)
{
    if (word == QLatin1String("accepted"))
        return AcceptanceVerdict::Accepted;
    if (word == QLatin1String("rejected"))
        return AcceptanceVerdict::Rejected;
    return std::nullopt;
}

QString TClosureAcceptance::Text() const
{
    if (!last)
        return QStringLiteral("not judged");
    const QString judged =
        QStringLiteral("%1 by %2 on %3").arg(VerdictWord(last->verdict), last->who, WhenText(last->atMs));
    // Tested before the rejection below, so a closure rejected and then worked on shows as
    // re-opened, without the comment that went with the rejection.
    if (reopenedAtMs != 0)
        return QStringLiteral("re-opened: a record was placed on %1 after it was %2")
            .arg(WhenText(reopenedAtMs), judged);
    if (last->verdict == AcceptanceVerdict::Rejected && !last->comment.isEmpty())
        return QStringLiteral("%1: %2").arg(judged, last->comment);
    return judged;
}

// Checks the comment, the job, the closure and on a server the right to insert, in that order,
// before anything is written. Each failed check throws, so Commit is not reached.
void AddClosureAcceptance(TArchiveConnection &c, const QString &job, const QString &closure,
                          AcceptanceVerdict verdict, const QString &comment, const QString &who)
{
    // The length is in QString's UTF-16 units: 4000 are accepted, 4001 refused. The text is
    // refused rather than cut, as a verdict is kept as given.
    if (comment.size() > kMaxCommentLength)
        throw EAppError(QStringLiteral("The comment on the closure \"%1\" is %2 characters long; at most %3 are kept.")
                            .arg(closure)
                            .arg(comment.size())
                            .arg(kMaxCommentLength));
    TArchiveTransaction transaction(c);
    const TFoundJob found = Found(c, job);
    // A closure counts as known if the job defines it or has a placement in it, so one that was
    // used in the field without being defined can be judged too.
    const bool known =
        c.Scalar(QStringLiteral("SELECT 1 FROM job_closures WHERE job_id = ? AND name = ? "
                                "UNION ALL SELECT 1 FROM job_placements WHERE job_id = ? AND closure = ?"),
                 {found.id, closure, found.id, closure})
            .isValid();
    if (!known)
        throw EAppError(QStringLiteral("The job \"%1\" in %2 has no closure \"%3\"; nothing was stored.")
                            .arg(found.name, c.Where(), closure));
    // A crew's login may place and read, not judge: said so rather than
    // with the server's "permission denied".
    if (!c.IsSqlite()
        && !c.Scalar(QStringLiteral("SELECT has_table_privilege('job_acceptance_events', 'INSERT')")).toBool())
        throw EArchiveDenied(QStringLiteral("Accepting or rejecting a closure is the customer's or the office's; %1 "
                                            "may not. The closure \"%2\" of the job \"%3\" was left as it was.")
                                 .arg(c.Where(), closure, found.name));
    // On a server the trigger writes who, when and the ledger's position
    // itself, whatever is sent here. On SQLite this transaction is the
    // only writer, so the largest event id read here is the ledger's.
    const QVariant ledger =
        c.Scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM job_events WHERE job_id = ?"), {found.id});
    // The event id stored here is the mark for re-opening. If the largest is 41, a placement whose
    // event is 42 re-opens the closure and one at 41 or below does not. A job without events
    // stores 0, so any later event lies beyond it.
    c.Exec(QStringLiteral("INSERT INTO job_acceptance_events (job_id, closure, verdict, comment, who, at_ms, "
                          "ledger_event_id) VALUES (?, ?, ?, ?, ?, ?, ?)"),
           {found.id, closure, VerdictWord(verdict), NotNull(comment), NotNull(who),
            QDateTime::currentMSecsSinceEpoch(), ledger.toLongLong()});
    transaction.Commit();
}

QList<TAcceptanceEvent> ReadAcceptanceEvents(TArchiveConnection &c, const QString &job)
{
    const TFoundJob found = Found(c, job);
    QSqlQuery read = c.Exec(QStringLiteral("SELECT id, closure, verdict, comment, who, at_ms FROM "
                                           "job_acceptance_events WHERE job_id = ? ORDER BY id"),
                            {found.id});
    QList<TAcceptanceEvent> events;
    while (read.next())
        events.append(EventOf(read));
    return events;
}

namespace {

// Each closure's last verdict (of one closure only, when given), and the
// first placement now in the closure whose event the ledger stored after
// it. A placement undone since is no longer there, and re-opens nothing.
QList<TClosureAcceptance> ReadLastVerdicts(TArchiveConnection &c, const QString &job, const QString *closure)
{
    const TFoundJob found = Found(c, job);
    QVariantList values{found.id};
    if (closure)
        values << *closure;
    // The NOT EXISTS keeps a verdict only if the closure has none with a higher id. The inner
    // SELECT gives NULL when no placement follows it. What comes after is decided by event ids
    // rather than by times, so a placement stamped earlier by a slow clock still re-opens the
    // closure if its event was stored later.
    QSqlQuery read = c.Exec(
        QStringLiteral("SELECT a.id, a.closure, a.verdict, a.comment, a.who, a.at_ms, "
                       " (SELECT p.placed_at_ms FROM job_placements p JOIN job_events e ON e.event_key = p.event_key"
                       "  WHERE p.job_id = a.job_id AND p.closure = a.closure AND e.id > a.ledger_event_id"
                       "  ORDER BY e.id LIMIT 1) "
                       "FROM job_acceptance_events a WHERE a.job_id = ? %1 AND NOT EXISTS ("
                       " SELECT 1 FROM job_acceptance_events b"
                       " WHERE b.job_id = a.job_id AND b.closure = a.closure AND b.id > a.id)")
            .arg(closure ? QStringLiteral("AND a.closure = ?") : QString()),
        values);
    QList<TClosureAcceptance> closures;
    while (read.next()) {
        TClosureAcceptance acceptance;
        acceptance.last = EventOf(read);
        acceptance.closure = acceptance.last->closure;
        // In reopenedAtMs 0 means not re-opened, so a placement time of 0 or less is raised to 1
        // to keep the re-opening visible.
        if (!read.value(6).isNull())
            acceptance.reopenedAtMs = qMax<qint64>(1, read.value(6).toLongLong());
        closures.append(acceptance);
    }
    // The same order on either back end, whatever the server's collation.
    std::sort(closures.begin(), closures.end(),
              [](const TClosureAcceptance &a, const TClosureAcceptance &b) { return a.closure < b.closure; });
    return closures;
}

} // namespace

QList<TClosureAcceptance> ReadClosureAcceptances(TArchiveConnection &c, const QString &job)
{
    return ReadLastVerdicts(c, job, nullptr);
}

// A closure without a verdict gives a result with its name and no `last`, which Text shows as "not
// judged". The name is not checked against the job, so a misspelt one reads the same way.
TClosureAcceptance ReadClosureAcceptance(TArchiveConnection &c, const QString &job, const QString &closure)
{
    const QList<TClosureAcceptance> read = ReadLastVerdicts(c, job, &closure);
    if (!read.isEmpty())
        return read.first();
    TClosureAcceptance none;
    none.closure = closure;
    return none;
}
