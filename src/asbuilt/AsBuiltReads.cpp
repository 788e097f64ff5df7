#include "AsBuiltReads.h"

#include "AppError.h"
#include "ArchiveJobSource.h"
#include "JobStore.h"
#include "SpliceJudgement.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <map>
#include <vector>

TSpliceMatrix ReadSpliceMatrix(TJobSource &source, const QString &job, const QString &closure, QStringList *closures)
{
    QString chosen = closure;
    if (chosen.isEmpty()) {
        // The closures come with any definition; a closure name that none
        // can have (names are trimmed) keeps its plan empty.
        const TJobDefinition names = source.Definition(job, QStringLiteral(" "));
        if (names.closures.isEmpty()) {
            if (closures)
                closures->clear();
            return TSpliceMatrix{job, {}, {}, {}, {}};
        }
        chosen = names.closures.first().name;
    }
    TJobDefinition definition;
    const QList<TPositionState> states = ReadPositions(source, job, chosen, &definition);
    if (closures) {
        closures->clear();
        for (const TJobClosure &c : definition.closures)
            *closures << c.name;
    }
    return BuildSpliceMatrix(definition, chosen, states, ReadMatrixOtdr(source, job, chosen, states));
}

namespace {

// A position of the job as a key of numbers: its closure's index among the
// names read, its tray and slot. Hashing three numbers instead of a name
// makes the 80,000 look-ups of a large job's plan and placements cheap.
struct TPositionKey
{
    qint32 closure = 0;
    qint32 tray = 0;
    qint32 slot = 0;
    bool operator==(const TPositionKey &o) const { return closure == o.closure && tray == o.tray && slot == o.slot; }
};

size_t qHash(const TPositionKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.closure, k.tray, k.slot);
}

// The job's closure names, each held once; rows come closure by closure, so
// most are the last one's.
class TClosureNames
{
public:
    qint32 Of(const QString &name)
    {
        if (m_last >= 0 && m_names.at(m_last) == name)
            return m_last;
        auto it = m_index.constFind(name);
        if (it == m_index.constEnd()) {
            it = m_index.insert(name, qint32(m_names.size()));
            m_names << name;
        }
        return m_last = *it;
    }
    const QString &Name(qint32 index) const { return m_names.at(index); }

private:
    QStringList m_names;
    QHash<QString, qint32> m_index;
    qint32 m_last = -1;
};

// A position as the dashboard counts it: its plan row's type (none where
// the plan has none), and whether anything is placed there.
struct TCountedPosition
{
    TPositionKey key;
    std::optional<PlanType> planType;
    bool placed = false;
};

// An attempt as read.
struct TReadAttempt
{
    qint32 position = 0;
    bool newest = false; // as the archive marks it
    std::optional<qint64> recordTimeMs;
    qint64 placedAtMs = 0;
    QString technician, splicer;
    std::optional<double> lossDb;
    bool fail = false;
};

// The figures need of a position's attempts which one is the newest: the
// archive marks it, in SortAttemptsNewestFirst's order (ArchiveLedger*),
// and the order of the others changes no figure. Where none is marked, the
// record's and the placement's times decide.
bool NewerThan(const TReadAttempt &a, const TReadAttempt &b)
{
    if (a.newest != b.newest)
        return a.newest;
    if (a.recordTimeMs != b.recordTimeMs)
        return a.recordTimeMs > b.recordTimeMs;
    return a.placedAtMs > b.placedAtMs;
}

} // namespace

TDashboardFigures ReadDashboardFigures(TArchiveConnection &connection, const QString &job)
{
    // The figures need of each attempt where it is, who made it, when, its
    // loss and its judgement, not the statuses or the record's names: read
    // just that from what the ledger adds up to (with the judgement it
    // keeps), and of the plan each position's type. The counts per closure
    // come from those same rows, as TArchiveJobSource::Counts makes them on
    // the archive: a second pass over the job there (a join of its plan and
    // placements) took longer than all the rest.
    const qint64 id = TJobStore(connection).JobId(job);
    TDashboardFigures figures;
    figures.job = job;
    TClosureNames closures;
    QList<TCountedPosition> positions;
    QHash<TPositionKey, qint32> at;
    {
        QSqlQuery plan =
            connection.Exec(QStringLiteral("SELECT closure, tray, slot, type FROM job_plan WHERE job_id = ?"), {id});
        QString lastType;
        std::optional<PlanType> type;
        while (plan.next()) {
            const TPositionKey key{closures.Of(plan.value(0).toString()), plan.value(1).toInt(), plan.value(2).toInt()};
            const QString typeText = plan.value(3).toString();
            if (positions.isEmpty() || typeText != lastType) {
                lastType = typeText;
                type = PlanTypeOf(typeText).value_or(PlanType::Splice);
            }
            if (!at.contains(key)) {
                at.insert(key, qint32(positions.size()));
                positions.append(TCountedPosition{key, type, false});
            }
        }
    }
    const bool hasPlan = !positions.isEmpty();
    // A status of each kind of plan row and newest judgement, made once by
    // StatusOf.
    std::map<std::pair<int, int>, PositionStatus> statuses;
    const auto statusOf = [&](std::optional<PlanType> type, std::optional<SpliceResult> newest) {
        const std::pair<int, int> kind{type ? int(*type) : -1, newest ? int(*newest) : -1};
        auto it = statuses.find(kind);
        if (it == statuses.end()) {
            TPlanRow row;
            row.type = type.value_or(PlanType::Splice);
            QList<TAttempt> attempts;
            if (newest) {
                attempts.append(TAttempt{});
                attempts.first().judgement.Result = *newest;
            }
            it = statuses.emplace(kind, StatusOf(type ? &row : nullptr, hasPlan, attempts)).first;
        }
        return it->second;
    };
    // Per closure, its positions counted by status.
    QHash<qint32, TStatusCounts> counts;
    std::vector<TReadAttempt> attempts;
    {
        QSqlQuery query = connection.Exec(
            QStringLiteral("SELECT closure, tray, slot, technician, splicer, record_time_ms, placed_at_ms, "
                           "estimation_loss, CASE result WHEN 'pass' THEN 1 WHEN 'fail' THEN 2 ELSE 0 END, newest "
                           "FROM job_placements WHERE job_id = ?"),
            {id});
        QByteArray lastLoss;
        std::optional<double> loss;
        bool lossRead = false;
        while (query.next()) {
            const TPositionKey key{closures.Of(query.value(0).toString()), query.value(1).toInt(),
                                   query.value(2).toInt()};
            auto it = at.constFind(key);
            if (it == at.constEnd()) {
                it = at.insert(key, qint32(positions.size()));
                positions.append(TCountedPosition{key, std::nullopt, false});
            }
            TCountedPosition &position = positions[*it];
            position.placed = true;
            TReadAttempt a;
            a.position = *it;
            a.technician = query.value(3).toString();
            a.splicer = query.value(4).toString();
            if (!query.value(5).isNull())
                a.recordTimeMs = query.value(5).toLongLong();
            a.placedAtMs = query.value(6).toLongLong();
            // Losses repeat ("0.02", "0.03"): each text is read once in a row.
            const QByteArray lossText = query.value(7).toByteArray();
            if (!lossRead || lossText != lastLoss) {
                lossRead = true;
                lastLoss = lossText;
                loss = ParseReportNumber(lossText);
            }
            a.lossDb = loss;
            // The judgement as stored, a number rather than its word
            // (JudgementOfWord).
            const int resultCode = query.value(8).toInt();
            const SpliceResult result = resultCode == 1   ? SpliceResult::Pass
                                        : resultCode == 2 ? SpliceResult::Fail
                                                          : SpliceResult::Unknown;
            a.fail = result == SpliceResult::Fail;
            a.newest = query.value(9).toInt() == 1;
            // The newest attempt as the archive marks it decides the status,
            // as in the counts the archive makes.
            if (a.newest)
                counts[key.closure].Add(statusOf(position.planType, result));
            attempts.push_back(std::move(a));
        }
    }
    for (const TCountedPosition &p : positions)
        if (!p.placed)
            counts[p.key.closure].Add(statusOf(p.planType, std::nullopt));
    QStringList names;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        names << closures.Name(it.key());
    const QHash<QString, int> rank = NameRanks(names);
    QList<TClosureCounts> byClosure(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        byClosure[rank.value(closures.Name(it.key()))] = TClosureCounts{closures.Name(it.key()), it.value()};
    figures.progress = ClosureProgress(byClosure);

    // Position by position, the newest first: who made the attempt a newer
    // one replaced is who a re-splice counts against.
    std::vector<qint32> start(positions.size() + 1, 0);
    for (const TReadAttempt &a : attempts)
        ++start[a.position + 1];
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<qint32> order(attempts.size());
    {
        std::vector<qint32> next(start.begin(), start.end() - 1);
        for (qint32 i = 0; i < qint32(attempts.size()); ++i)
            order[next[attempts[i].position]++] = i;
    }
    TFigureAttempts figureAttempts;
    for (size_t p = 0; p + 1 < start.size(); ++p) {
        const auto first = order.begin() + start[p], last = order.begin() + start[p + 1];
        std::stable_sort(first, last, [&](qint32 x, qint32 y) { return NewerThan(attempts[x], attempts[y]); });
        for (auto i = first; i != last; ++i) {
            const TReadAttempt &a = attempts[*i];
            figureAttempts.Add(a.position, a.technician, a.splicer, a.recordTimeMs, a.placedAtMs, a.lossDb, a.fail);
        }
    }
    figures.byDay = figureAttempts.Statistics(StatsBy::Day);
    figures.byTechnician = figureAttempts.Statistics(StatsBy::Technician);
    figures.bySplicer = figureAttempts.Statistics(StatsBy::Splicer);
    return figures;
}

QByteArray ArchivedRecordBytes(TArchiveConnection &connection, const QByteArray &recordKey, const QString &shownAs)
{
    const QVariant bytes = connection.Scalar(QStringLiteral("SELECT d.file_bytes FROM records r JOIN record_data d ON "
                                                            "d.record_id = r.id WHERE r.record_key = ?"),
                                             {recordKey});
    if (!bytes.isValid())
        throw EAppError(QStringLiteral("The record %1 is not in %2: it was placed, but its file never reached the "
                                       "archive.")
                            .arg(shownAs, connection.Where()));
    return bytes.toByteArray();
}
