/*
 * Gathers all that a package shows into one value, and makes the short texts of its title blocks.
 * Reading starts with the positions, which also fill in the definition; closures, OTDR figures,
 * links and exceptions are then derived from them. The draft line comes last of these, since it is
 * worked out from the exceptions.
 */
#include "PackageContent.h"

#include "AppError.h"
#include "JobStatusReport.h"
#include "PackageLedger.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// The member pointer picks which name of a placement is collected. All attempts are looked at;
// empty names are skipped and repeated ones kept once, then CompareNames gives the order.
QStringList NamesOf(const QList<TPositionState> &states, QString TPlacement::*field)
{
    QStringList names;
    QSet<QString> seen;
    for (const TPositionState &s : states)
        for (const TAttempt &a : s.attempts) {
            const QString &name = a.placement.*field;
            if (!name.isEmpty() && !seen.contains(name)) {
                seen.insert(name);
                names << name;
            }
        }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return CompareNames(a, b) < 0; });
    return names;
}

} // namespace

QStringList TAsBuiltJob::Technicians(const QList<TPositionState> &states)
{
    return NamesOf(states, &TPlacement::technician);
}

QStringList TAsBuiltJob::Splicers(const QList<TPositionState> &states)
{
    return NamesOf(states, &TPlacement::splicer);
}

QString TAsBuiltJob::DateRange(const QList<TPositionState> &states)
{
    std::optional<qint64> first, last;
    for (const TPositionState &s : states)
        for (const TAttempt &a : s.attempts)
            if (a.recordTimeMs) {
                // The first time found stands in for the missing value, so it becomes both ends of
                // the range; later ones can only widen it.
                first = std::min(first.value_or(*a.recordTimeMs), *a.recordTimeMs);
                last = std::max(last.value_or(*a.recordTimeMs), *a.recordTimeMs);
            }
    if (!first)
        return {};
    const auto day = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).date().toString(Qt::ISODate);
    };
    // Days are compared in UTC, so two attempts on one UTC day give a single date; otherwise the
    // text reads like "2024-05-01 to 2024-05-03".
    return day(*first) == day(*last) ? day(*first) : QStringLiteral("%1 to %2").arg(day(*first), day(*last));
}

QString AsBuiltReadFromText(const TAsBuiltJob &job)
{
    return QStringLiteral("%1 at %2").arg(job.archive, PackageTimeText(job.readAtMs));
}

QString AsBuiltLimitText(const TAsBuiltJob &job)
{
    const QString limit = AcceptanceLimitText(job.definition.limit);
    return job.limitsSince.isEmpty() ? limit : QStringLiteral("%1 (%2)").arg(limit, job.limitsSince);
}

TAsBuiltJob ReadAsBuiltJob(TJobSource &source, const QString &job, const QString &closure)
{
    TAsBuiltJob content;
    content.archive = source.Where();
    content.readAtMs = QDateTime::currentMSecsSinceEpoch();
    content.states = ReadPositions(source, job, closure, &content.definition);
    // Maps a closure's name to its index in content.closures, which stays valid while the list
    // only grows at its end.
    QHash<QString, qsizetype> at;
    for (const TJobClosure &c : content.definition.closures)
        if (closure.isEmpty() || c.name == closure) {
            at.insert(c.name, content.closures.size());
            content.closures.append({c.name, ClosureLocationText(c), {}});
        }
    for (const TPositionState &s : content.states) {
        auto found = at.constFind(s.position.closure);
        if (found == at.constEnd()) {
            // A closure that the definition does not list but a position names gets an entry too,
            // without a location.
            found = at.insert(s.position.closure, content.closures.size());
            content.closures.append({s.position.closure, {}, {}});
        }
        content.closures[*found].states.append(s);
    }
    // Reached with an empty list only when neither the definition nor a position knows the
    // closure.
    if (!closure.isEmpty() && content.closures.isEmpty())
        throw EAppError(QStringLiteral("The job \"%1\" has no closure \"%2\".").arg(job, closure));
    TJobOtdr traced;
    content.otdr = ReadMatrixOtdr(source, job, closure, content.states, &traced);
    content.traces = traced.traces;
    // A fibre's route runs through every closure: for one closure's package
    // the plan's positions (and this closure's placed ones) stand for the
    // rest, whose figures the matrix worked out already.
    QList<TPositionState> route = content.states;
    if (!closure.isEmpty() && !traced.traces.isEmpty()) {
        // The definition already brings the planned positions, so only those without a plan are
        // added; adding all would put planned ones on the route twice.
        route = PositionStates(source.Definition(job), {});
        for (const TPositionState &s : content.states)
            if (!s.plan)
                route.append(s);
    }
    content.links = BuildLinkReport(route, content.otdr.byPosition, traced);
    content.limitsSince = source.LimitsSince(content.definition.name);
    content.cover = source.Cover(content.definition.name);
    content.exceptions = PackageExceptions(content.states, content.otdr);
    content.draft = PackageDraftText(content.exceptions);
    content.photos = source.Photos(content.definition.name, closure);
    // Sorted only now, because the indexes in `at` refer to the order before it.
    std::stable_sort(content.closures.begin(), content.closures.end(),
                     [](const TAsBuiltClosure &a, const TAsBuiltClosure &b) { return CompareNames(a.name, b.name) < 0; });
    return content;
}

