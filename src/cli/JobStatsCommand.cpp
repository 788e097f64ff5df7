/*
 * Turns the positions of one job into a table on standard output, either splice figures for a
 * chosen grouping or the days a technician may bill. The words of the command line are settled
 * first, then the archive is opened and the job's position states are read once. Those states feed
 * one of two calculations, and each has a CSV writer and a plain text writer. Failures leave as
 * exceptions, so every return here is a success.
 */
#include "JobStatsCommand.h"

#include "Archive.h"
#include "ArchiveJobSource.h"
#include "CliSupport.h"
#include "JobPlacementOptions.h"
#include "JobStatistics.h"

#include <QCommandLineParser>

// Takes the arguments through option checks, archive, position states, calculation and output, in
// that order. Nothing is written before the calculation is finished, so an exception on the way
// leaves standard output without half a table.
int RunJobStats(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the job's figures per technician (the default), splicer, day or closure: splices made "
                       "(records placed), positions spliced, the mean, median and 95th percentile (nearest rank) "
                       "splice loss in dB of every attempt, the share of splices that failed, the share of positions "
                       "where the group's splice had to be made again, the re-splices counted against the group (its "
                       "attempts a newer one replaced: a re-splice counts against whoever made the attempt it "
                       "replaced, not whoever mended it), the positions whose newest attempt is the group's (what was "
                       "delivered) and the mean, median and 95th percentile loss of those newest attempts. A day is "
                       "the record's own date. With --format csv: a header, then one row per technician, splicer, day "
                       "or closure, its name first, then splices, positions, mean_loss_db, median_loss_db, "
                       "p95_loss_db, fail_rate, resplice_rate (rates from 0 to 1), resplices, delivered, "
                       "delivered_mean_loss_db, delivered_median_loss_db, delivered_p95_loss_db.\n\n"
                       "--by technician-day lists what each technician may bill per day: attempts, positions "
                       "completed (the newest attempt theirs, made that day, and passing), of those completed at the "
                       "first attempt, and the re-splices counted apart: those made over an earlier attempt and those "
                       "of theirs a newer attempt replaced. CSV columns: technician, day, attempts, completed, "
                       "completed_first_time, resplices_made, resplices_caused.\n\n"
                       "The CSV begins with a UTF-8 byte-order mark, as the records table's does."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOptions(
        {{QStringLiteral("by"), QStringLiteral("technician (the default), splicer, day, closure or technician-day."),
          QStringLiteral("technician|splicer|day|closure|technician-day")},
         {QStringLiteral("format"), QStringLiteral("text (the default) or csv."), QStringLiteral("text|csv")}});
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString job = parser.positionalArguments().first();
    const QString byWord = parser.value(QStringLiteral("by"));
    // This word is held apart because it is no StatsBy value: it selects another calculation with
    // its own columns. It must also skip the StatsByOf check below, which would otherwise decide
    // whether it is accepted.
    const bool billable = byWord == QLatin1String("technician-day");
    StatsBy by = StatsBy::Technician;
    // Without --by the grouping stays Technician. With "--by closure", StatsByOf gives the value
    // to use; a word it does not know ends in the usage error.
    if (parser.isSet(QStringLiteral("by")) && !billable) {
        const std::optional<StatsBy> chosen = StatsByOf(byWord);
        if (!chosen)
            throw EUsageError(
                QStringLiteral("--by: \"%1\" is none of technician, splicer, day, closure, technician-day").arg(byWord));
        by = *chosen;
    }
    const bool csv = WantsCsv(parser);
    // Opened only after the options have been read, so a mistyped --by is reported without waiting
    // for the archive. The archive is declared before the source that uses its connection, and so
    // is destroyed after it.
    TArchive archive(JobArchiveSettings());
    TArchiveJobSource source(archive.Connection());
    const QList<TPositionState> states = ReadPositions(source, job);
    if (billable) {
        const QList<TBillableDay> days = BillableDays(states);
        if (csv)
            WriteOut(BillableDaysCsv(days));
        else
            WriteOut(BillableDaysLines(days));
        return kExitSuccess;
    }
    // The grouping goes to the writer as well as to the calculation, and both must get the same
    // value for the table to fit its figures.
    const QList<TSpliceFigures> figures = SpliceStatistics(states, by);
    if (csv)
        WriteOut(SpliceFiguresCsv(figures, by));
    else
        WriteOut(SpliceFiguresLines(figures, by));
    return kExitSuccess;
}
