#include "JobPageReads.h"

#include "ArchiveJobSource.h"
#include "JobStore.h"
#include "OtdrMatchSettings.h"
#include "OtdrPositions.h"
#include "SpliceMatrix.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <array>

namespace {

// The status a position's newest attempt gives it, as each exception kind
// of a status names it.
constexpr std::array<std::pair<PackageExceptionKind, PositionStatus>, 4> kStatusKinds{{
    {PackageExceptionKind::Failing, PositionStatus::Fail},
    {PackageExceptionKind::Unknown, PositionStatus::Unknown},
    {PackageExceptionKind::Extra, PositionStatus::Extra},
    {PackageExceptionKind::NotDone, PositionStatus::Planned},
}};

QString Placeholders(qsizetype n)
{
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// Each position once, of the closures named (all when none), in position
// order: its plan row's type and fibres (none where the plan has no row),
// the newest attempt's fibres where the plan has none, and its status from
// the newest attempt's judgement as stored, as Counts makes it. No attempt
// is read: the exceptions and the OTDR matching want only these.
QList<TPositionState> PositionsWithoutAttempts(TArchiveConnection &c, qint64 jobId, bool jobHasPlan,
                                               const QStringList &closures)
{
    QString placedIn, plannedIn;
    QVariantList values{jobId};
    if (!closures.isEmpty()) {
        placedIn = QStringLiteral(" AND w.closure IN (%1)").arg(Placeholders(closures.size()));
        plannedIn = QStringLiteral(" AND p.closure IN (%1)").arg(Placeholders(closures.size()));
        for (const QString &closure : closures)
            values << closure;
    }
    values << jobId;
    if (!closures.isEmpty())
        for (const QString &closure : closures)
            values << closure;
    // The placed positions look their plan row up by its key, the others
    // their placements by job_placements_position, as Counts does.
    QSqlQuery query = c.Exec(
        QStringLiteral("SELECT w.closure, w.tray, w.slot, p.type, COALESCE(p.cable_a, w.cable_a), "
                       "COALESCE(p.fibre_a, w.fibre_a), COALESCE(p.cable_b, w.cable_b), COALESCE(p.fibre_b, w.fibre_b), "
                       "w.result FROM job_placements w LEFT JOIN job_plan p ON p.job_id = w.job_id AND "
                       "p.closure = w.closure AND p.tray = w.tray AND p.slot = w.slot "
                       "WHERE w.job_id = ? AND w.newest = 1%1 "
                       "UNION ALL "
                       "SELECT p.closure, p.tray, p.slot, p.type, p.cable_a, p.fibre_a, p.cable_b, p.fibre_b, NULL "
                       "FROM job_plan p WHERE p.job_id = ?%2 AND NOT EXISTS (SELECT 1 FROM job_placements x WHERE "
                       "x.job_id = p.job_id AND x.closure = p.closure AND x.tray = p.tray AND x.slot = p.slot)")
            .arg(placedIn, plannedIn),
        values);
    QList<TPositionState> states;
    while (query.next()) {
        TPositionState s;
        s.position = {query.value(0).toString(), query.value(1).toInt(), query.value(2).toInt()};
        s.fibres = {query.value(4).toString(), query.value(5).toInt(), query.value(6).toString(),
                    query.value(7).toInt()};
        if (!query.value(3).isNull()) {
            TPlanRow row;
            row.position = s.position;
            row.fibres = s.fibres;
            row.type = PlanTypeOf(query.value(3).toString()).value_or(PlanType::Splice);
            s.plan = row;
        }
        QList<TAttempt> newest;
        if (!query.value(8).isNull()) {
            newest.append(TAttempt{});
            newest.first().judgement.Result = JudgementOfWord(query.value(8).toString());
        }
        s.status = StatusOf(s.plan ? &*s.plan : nullptr, jobHasPlan, newest);
        states.append(std::move(s));
    }
    SortByPosition(states, [](const TPositionState &s) -> const TJobPosition & { return s.position; });
    return states;
}

// The pairs of cables each closure's positions name: the plan's, and the
// newest attempt's where the plan has no row (the fibres a position
// state has), looked for only when some placement is off the plan: that
// search reads every placement of the job.
QList<TPositionState> CableStates(TArchiveConnection &c, qint64 jobId, bool placedOffPlan)
{
    QString sql = QStringLiteral("SELECT DISTINCT closure, cable_a, cable_b FROM job_plan WHERE job_id = ?");
    QVariantList values{jobId};
    if (placedOffPlan) {
        sql += QStringLiteral(" UNION SELECT DISTINCT w.closure, w.cable_a, w.cable_b FROM job_placements w WHERE "
                              "w.job_id = ? AND w.newest = 1 AND NOT EXISTS (SELECT 1 FROM job_plan p WHERE "
                              "p.job_id = w.job_id AND p.closure = w.closure AND p.tray = w.tray AND p.slot = w.slot)");
        values << jobId;
    }
    QSqlQuery query = c.Exec(sql, values);
    QList<TPositionState> states;
    while (query.next()) {
        TPositionState s;
        s.position.closure = query.value(0).toString();
        s.fibres.cableA = query.value(1).toString();
        s.fibres.cableB = query.value(2).toString();
        states.append(std::move(s));
    }
    return states;
}

// Each position's status counted per closure, as TArchiveJobSource::Counts
// counts them, without its search for the plan's positions nothing was
// placed at: those are the plan's rows of each closure and type less the
// placed positions the plan has a row for.
QList<TClosureCounts> PlacedAndPlannedCounts(TArchiveConnection &c, qint64 jobId, bool jobHasPlan, TStatusCounts &total,
                                             qint64 &placedOffPlan)
{
    placedOffPlan = 0;
    QHash<QString, TStatusCounts> byClosure;
    QHash<std::pair<QString, QString>, qint64> unplaced; // by closure and plan type
    QSqlQuery plan = c.Exec(
        QStringLiteral("SELECT closure, type, COUNT(*) FROM job_plan WHERE job_id = ? GROUP BY closure, type"), {jobId});
    while (plan.next())
        unplaced[{plan.value(0).toString(), plan.value(1).toString()}] += plan.value(2).toLongLong();
    plan.finish();
    const auto add = [&](const QString &closure, PositionStatus status, qint64 n) {
        TStatusCounts &counts = byClosure[closure];
        counts.byStatus[static_cast<size_t>(status)] += n;
        counts.positions += n;
        total.byStatus[static_cast<size_t>(status)] += n;
        total.positions += n;
    };
    QSqlQuery placed = c.Exec(
        QStringLiteral("SELECT w.closure, p.type, w.result, COUNT(*) FROM job_placements w LEFT JOIN job_plan p ON "
                       "p.job_id = w.job_id AND p.closure = w.closure AND p.tray = w.tray AND p.slot = w.slot "
                       "WHERE w.job_id = ? AND w.newest = 1 GROUP BY w.closure, p.type, w.result"),
        {jobId});
    while (placed.next()) {
        const QString closure = placed.value(0).toString();
        const bool planned = !placed.value(1).isNull();
        TPlanRow row;
        row.type = PlanTypeOf(placed.value(1).toString()).value_or(PlanType::Splice);
        QList<TAttempt> newest{TAttempt{}};
        newest.first().judgement.Result = JudgementOfWord(placed.value(2).toString());
        const qint64 n = placed.value(3).toLongLong();
        add(closure, StatusOf(planned ? &row : nullptr, jobHasPlan, newest), n);
        if (planned)
            unplaced[{closure, placed.value(1).toString()}] -= n;
        else
            placedOffPlan += n;
    }
    for (auto it = unplaced.cbegin(); it != unplaced.cend(); ++it) {
        if (it.value() <= 0)
            continue;
        TPlanRow row;
        row.type = PlanTypeOf(it.key().second).value_or(PlanType::Splice);
        add(it.key().first, StatusOf(&row, jobHasPlan, {}), it.value());
    }
    const QHash<QString, int> rank = NameRanks(byClosure.keys());
    QList<TClosureCounts> counts(byClosure.size());
    for (auto it = byClosure.cbegin(); it != byClosure.cend(); ++it)
        counts[rank.value(it.key())] = TClosureCounts{it.key(), it.value()};
    return counts;
}

void SortForPage(QList<TPackageException> &exceptions)
{
    std::stable_sort(exceptions.begin(), exceptions.end(), [](const TPackageException &a, const TPackageException &b) {
        return JobPageExceptionRank(a.kind) < JobPageExceptionRank(b.kind);
    });
}

// The first `listed` exceptions of a job without OTDR figures: of each
// kind, the positions of the first closures (by name) that hold enough of
// that kind by their counts, read alone.
QList<TPackageException> FirstStatusExceptions(TArchiveConnection &c, qint64 jobId, bool jobHasPlan,
                                               const QList<TClosureCounts> &counts, qsizetype listed)
{
    std::array<qint64, kStatusKinds.size()> wanted{};
    QStringList closures;
    qint64 room = listed;
    for (size_t k = 0; k < kStatusKinds.size() && room > 0; ++k) {
        qint64 found = 0;
        for (const TClosureCounts &closure : counts) {
            if (found >= room)
                break;
            const qint64 n = closure.counts.Of(kStatusKinds[k].second);
            if (n == 0)
                continue;
            found += n;
            if (!closures.contains(closure.closure))
                closures << closure.closure;
        }
        wanted[k] = std::min(found, room);
        room -= wanted[k];
    }
    if (closures.isEmpty())
        return {};
    const QList<TPackageException> all =
        PackageExceptions(PositionsWithoutAttempts(c, jobId, jobHasPlan, closures), TMatrixOtdr{});
    QList<TPackageException> first;
    for (size_t k = 0; k < kStatusKinds.size(); ++k) {
        qint64 taken = 0;
        for (const TPackageException &e : all) {
            if (taken >= wanted[k])
                break;
            if (e.kind == kStatusKinds[k].first) {
                first.append(e);
                ++taken;
            }
        }
    }
    return first;
}

} // namespace

int JobPageExceptionRank(PackageExceptionKind kind)
{
    switch (kind) {
    case PackageExceptionKind::Failing: return 0;
    case PackageExceptionKind::Unknown: return 1;
    case PackageExceptionKind::OtdrFailing: return 2;
    case PackageExceptionKind::OtdrSuspect: return 3;
    case PackageExceptionKind::Extra: return 4;
    case PackageExceptionKind::NotDone: return 5;
    }
    return 6;
}

TJobPageContent ReadJobPageContent(TArchiveConnection &connection, const QString &job, qsizetype listed)
{
    TArchiveJobSource source(connection);
    TJobPageContent content;
    // The closures come with any definition; a closure name that none can
    // have (names are trimmed) leaves the plan unread.
    content.definition = source.Definition(job, QStringLiteral(" "));
    const QString name = content.definition.name;
    const bool hasPlan = content.definition.HasPlan();
    const qint64 jobId = TJobStore(connection).JobId(name);
    TStatusCounts total;
    qint64 placedOffPlan = 0;
    content.counts = PlacedAndPlannedCounts(connection, jobId, hasPlan, total, placedOffPlan);
    content.cableStates = CableStates(connection, jobId, placedOffPlan > 0);

    // The OTDR figures need every position's fibres; a job without traces
    // (most, and every job before its OTDR test) has none to match.
    TJobOtdr traces;
    TMatrixOtdr otdr = ReadMatrixOtdr(source, name, {}, {}, &traces);
    if (!otdr.wavelengths.isEmpty()) {
        const QList<TPositionState> all = PositionsWithoutAttempts(connection, jobId, hasPlan, {});
        otdr.byPosition = OtdrLossesByPosition(all, traces, StoredMatchSettings());
        QList<TPackageException> exceptions = PackageExceptions(all, otdr);
        SortForPage(exceptions);
        content.exceptionCount = exceptions.size();
        content.draft = PackageDraftText(exceptions);
        content.exceptions = exceptions.mid(0, listed);
    } else {
        std::array<qint64, kPackageExceptionKinds> positions{};
        for (const auto &[kind, status] : kStatusKinds) {
            positions[static_cast<size_t>(kind)] = total.Of(status);
            content.exceptionCount += total.Of(status);
        }
        content.draft = PackageDraftText(positions);
        content.exceptions = FirstStatusExceptions(connection, jobId, hasPlan, content.counts, listed);
    }
    content.figures = ReadDashboardFigures(connection, name);
    return content;
}
