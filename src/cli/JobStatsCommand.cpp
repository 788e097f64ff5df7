#include "JobStatsCommand.h"

#include "Archive.h"
#include "ArchiveJobSource.h"
#include "CliSupport.h"
#include "JobPlacementOptions.h"
#include "JobStatistics.h"

#include <QCommandLineParser>

int RunJobStats(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the job's figures per technician (the default), splicer, day or closure: splices made "
                       "(records placed), positions spliced, the mean, median and 95th percentile (nearest rank) "
                       "splice loss in dB, the share of splices that failed and the share of positions spliced more "
                       "than once. A day is the record's own date. With --format csv: a header, then one row per "
                       "technician, splicer, day or closure, its name first, then splices, positions, mean_loss_db, "
                       "median_loss_db, p95_loss_db, fail_rate, resplice_rate (rates from 0 to 1)."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOptions({{QStringLiteral("by"), QStringLiteral("technician (the default), splicer, day or closure."),
                        QStringLiteral("technician|splicer|day|closure")},
                       {QStringLiteral("format"), QStringLiteral("text (the default) or csv."),
                        QStringLiteral("text|csv")}});
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString job = parser.positionalArguments().first();
    StatsBy by = StatsBy::Technician;
    if (parser.isSet(QStringLiteral("by"))) {
        const std::optional<StatsBy> chosen = StatsByOf(parser.value(QStringLiteral("by")));
        if (!chosen)
            throw EUsageError(QStringLiteral("--by: \"%1\" is none of technician, splicer, day, closure")
                                  .arg(parser.value(QStringLiteral("by"))));
        by = *chosen;
    }
    const bool csv = WantsCsv(parser);
    TArchive archive(JobArchiveSettings());
    TArchiveJobSource source(archive.Connection());
    const QList<TSpliceFigures> figures = SpliceStatistics(ReadPositions(source, job), by);
    if (csv)
        WriteOut(SpliceFiguresCsv(figures, by));
    else
        WriteOut(SpliceFiguresLines(figures, by));
    return kExitSuccess;
}
