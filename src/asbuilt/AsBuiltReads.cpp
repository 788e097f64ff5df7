#include "AsBuiltReads.h"

#include "AppError.h"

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
    return BuildSpliceMatrix(definition, chosen, states);
}

TDashboardFigures ReadDashboardFigures(TJobSource &source, const QString &job)
{
    const QList<TPositionState> states = ReadPositions(source, job);
    TDashboardFigures figures;
    figures.job = job;
    figures.progress = ClosureProgress(states);
    figures.byDay = SpliceStatistics(states, StatsBy::Day);
    figures.byTechnician = SpliceStatistics(states, StatsBy::Technician);
    figures.bySplicer = SpliceStatistics(states, StatsBy::Splicer);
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
