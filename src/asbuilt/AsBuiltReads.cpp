#include "AsBuiltReads.h"

#include "AppError.h"
#include "ArchiveJobSource.h"
#include "JobStore.h"
#include "SpliceJudgement.h"

#include <QHash>
#include <QSqlQuery>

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

TDashboardFigures ReadDashboardFigures(TArchiveConnection &connection, const QString &job)
{
    // The figures need of each attempt where it is, who made it, when, its
    // loss and its judgement, not the plan, the statuses or the record's
    // names: read just that from what the ledger adds up to (with the
    // judgement it keeps, as the counts do), and the counts per closure for
    // how far each has come. Reading every position of a large job takes
    // twice as long.
    TArchiveJobSource source(connection);
    TDashboardFigures figures;
    figures.job = job;
    figures.progress = ClosureProgress(source.Counts(job));
    QSqlQuery query = connection.Exec(
        QStringLiteral("SELECT closure, tray, slot, technician, splicer, record_time_ms, placed_at_ms, estimation_loss, "
                       "result, event_key FROM job_placements WHERE job_id = ?"),
        {TJobStore(connection).JobId(job)});
    QList<TPositionState> positions;
    QHash<TJobPosition, qsizetype> at;
    while (query.next()) {
        TAttempt a;
        TJobPosition &p = a.placement.point.position;
        p = {query.value(0).toString(), query.value(1).toInt(), query.value(2).toInt()};
        a.placement.technician = query.value(3).toString();
        a.placement.splicer = query.value(4).toString();
        if (!query.value(5).isNull())
            a.recordTimeMs = query.value(5).toLongLong();
        a.placement.atMs = query.value(6).toLongLong();
        a.judgement.EstimationLoss = ParseReportNumber(query.value(7).toByteArray());
        a.judgement.Result = JudgementOfWord(query.value(8).toString());
        a.placement.eventId = query.value(9).toByteArray();
        auto it = at.constFind(p);
        if (it == at.constEnd()) {
            it = at.insert(p, positions.size());
            positions.append(TPositionState{p, {}, {}, {}, PositionStatus::Planned});
        }
        positions[*it].attempts.append(std::move(a));
    }
    // Newest first, as every reader orders them: who made the attempt a
    // newer one replaced is who a re-splice counts against.
    for (TPositionState &s : positions)
        SortAttemptsNewestFirst(s.attempts);
    figures.byDay = SpliceStatistics(positions, StatsBy::Day);
    figures.byTechnician = SpliceStatistics(positions, StatsBy::Technician);
    figures.bySplicer = SpliceStatistics(positions, StatsBy::Splicer);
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
