// fusionsplicer job new|plan|place|unplace|status|list: splicing jobs in
// the archive, without the window.
#include "Commands.h"

#include "Archive.h"
#include "ArchiveEntry.h"
#include "ArchiveJobSource.h"
#include "ByteFiles.h"
#include "CliSupport.h"
#include "FetchArchive.h"
#include "JobAdmin.h"
#include "JobBudgetCommand.h"
#include "JobAdminCommands.h"
#include "JobDefinitionLoad.h"
#include "JobDescriptionCommands.h"
#include "JobOtdrCommands.h"
#include "JobAcceptanceCommands.h"
#include "JobPhotoCommands.h"
#include "JobPlacingState.h"
#include "JobExportCommand.h"
#include "JobPlacementOptions.h"
#include "JobStatsCommand.h"
#include "JobStatusReport.h"
#include "JobStore.h"
#include "JobTraceStore.h"
#include "PlanFile.h"
#include "PlanImport.h"
#include "ProofCommands.h"
#include "SubCommands.h"
#include "UAddrDef.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// A limit given on the command line: a number above zero.
std::optional<double> LimitOption(const QCommandLineParser &parser, const QString &name)
{
    // An option that is not given yields an empty limit, and the job is then made without one of
    // that kind.
    if (!parser.isSet(name))
        return std::nullopt;
    const QString text = parser.value(name);
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        throw EUsageError(QStringLiteral("--%1: \"%2\" is not a number above 0").arg(name, text));
    return value;
}

// The making of a job, its status and the list of jobs word the limit through this one call, so
// that the same limit reads the same in all three.
QString LimitText(const TAcceptanceLimit &limit)
{
    return AcceptanceLimitText(limit, QStringLiteral("the records' own limits"));
}

// A record file given on the command line, read whole before anything is
// placed: a file that is no record stops the command with nothing done.
struct TGivenRecord
{
    // The path as the user typed it. The messages and result lines show this one, so that they can
    // be matched with the command line.
    QString path;
    // The bare name without its folder, in the file system's own 8-bit encoding.
    QByteArray fileName;
    // The absolute folder, so that it keeps its meaning whatever directory the command was started
    // from.
    QString folder;
    QByteArray bytes;
};

// Reads the files in the order given and keeps that order. RunJobPlace relies on it twice: the
// records are placed in this order, and result number i is printed with file number i.
QList<TGivenRecord> ReadRecords(const QStringList &paths)
{
    QList<TGivenRecord> records;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        TGivenRecord record{path, QFile::encodeName(info.fileName()), info.absolutePath(),
                            ReadWholeFile(NativePath(path))};
        // One bad file throws away the whole run. With three files and the second no record, the
        // third is not even read and nothing has been submitted, since both callers read the files
        // before they make their TFetchArchive.
        if (!IsArchivableRecord(ParseRecordText(record.bytes)))
            throw EAppError(QStringLiteral("%1 is no record: it holds no name and date-time; nothing was placed")
                                .arg(QDir::toNativeSeparators(path)));
        records.append(record);
    }
    return records;
}

// Waits for the archive to take what was submitted; the warning when it
// could not is the archive's (the placements wait with the records).
int FinishArchive(TFetchArchive &archive)
{
    archive.Finish(StandardErrorIsTerminal());
    // _Exit ends the process without running destructors, so neither the archive's nor the
    // caller's objects are torn down and this function does not return. Buffered output would not
    // be flushed by it either, which is why FinishOutput runs first; the value it returns becomes
    // the exit status.
    if (archive.Abandoned())
        std::_Exit(FinishOutput(kExitSuccess));
    return kExitSuccess;
}

int RunJobNew(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Makes a job in the archive: a name, unique there, and the acceptance limit the customer "
                       "demands, if any. A placed splice is judged by that limit and by its record's own, whichever is "
                       "stricter."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job's name."));
    parser.addOptions({{QStringLiteral("limit-loss"), QStringLiteral("The largest splice loss accepted, in dB."),
                        QStringLiteral("DB")},
                       {QStringLiteral("limit-angle"), QStringLiteral("The largest cleave angle accepted, in degrees."),
                        QStringLiteral("DEG")}});
    AddOtdrLimitOption(parser);
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    // The trimmed name is used for making the job, for its OTDR limit and for the message, so
    // blanks around it do not become part of the name.
    const QString name = parser.positionalArguments().first().trimmed();
    // Both limits are read before the archive is opened, so a bad number in either stops the
    // command before a job is made.
    const TAcceptanceLimit limit{LimitOption(parser, QStringLiteral("limit-loss")),
                                 LimitOption(parser, QStringLiteral("limit-angle"))};
    const TArchiveSettings settings = JobArchiveSettings();
    TArchive archive(settings);
    // The job has to be made first: the OTDR limit is stored in a call of its own, which finds the
    // job by its name.
    TJobStore(archive.Connection()).CreateJob(name, limit);
    const std::optional<double> otdrLimit = OtdrLimitOption(parser);
    // A new job has no earlier OTDR limit to take away, so an empty one needs no call, unlike in
    // "job set", where it must be stored.
    if (otdrLimit)
        TJobTraceStore(archive.Connection()).SetOtdrLimit(name, otdrLimit);
    WriteOut(QStringLiteral("Job \"%1\" made in %2 (judged by %3%4).\n")
                 .arg(name, settings.Describe(), LimitText(limit),
                      otdrLimit ? QStringLiteral("; OTDR limit %1 dB").arg(*otdrLimit) : QString()));
    return kExitSuccess;
}

// Reads the whole file first and gathers its warnings and problems, then imports it if there are
// no problems. The warnings are printed in either case and do not stop the import. The result
// stays empty when nothing was imported, and the end of the function goes by that alone.
int RunJobPlan(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Imports the job's splice plan from a CSV file or an Excel workbook (.xlsx, its first sheet): a "
                       "header row naming closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b and, optionally, type "
                       "(splice, express, spare, dead) and distance_m (a closure's distance from its cable's A end, "
                       "for OTDR traces), in any order and case. A workbook's sheets \"cables\" and \"closures\" "
                       "describe them as job cables and job closures do. The file is the whole plan: importing "
                       "again updates it by closure, tray and slot, and says how many rows were added, changed and "
                       "removed; placements are never lost. A bad row is named with its line and what is wrong (also a "
                       "fibre twice in one closure, or beyond its cable's fibre count), and then nothing is imported; "
                       "a column of another name is named in a warning. A plan that changes the fibres of positions "
                       "spliced already names them and is imported only with --force."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The plan, .csv or .xlsx."));
    parser.addOption({QStringLiteral("force"), QStringLiteral("Change the fibres of positions spliced already.")});
    if (!ParseCommand(parser, arguments, 2, 2))
        return kExitSuccess;
    const QString job = parser.positionalArguments().at(0);
    const QString path = parser.positionalArguments().at(1);
    const QString shown = QDir::toNativeSeparators(path);
    const TArchiveSettings settings = JobArchiveSettings();
    TPlanFile plan = ReadPlanFile(path);
    for (const QString &warning : plan.warnings)
        PrintError(QStringLiteral("warning: %1, %2").arg(shown, warning));
    std::optional<TPlanImportResult> result;
    // A file with problems is reported without opening the archive, so a plan can be checked for
    // such faults even while the archive cannot be reached.
    if (plan.problems.isEmpty()) {
        TArchive archive(settings);
        // This one exception is caught because the user can answer it with --force, and the hint
        // is added to its message. Other errors pass through to the caller of the command.
        try {
            result = ImportPlanFile(archive.Connection(), job, plan, parser.isSet(QStringLiteral("force")));
        } catch (const EPlanChangesSpliced &changes) {
            PrintError(changes.message() + QStringLiteral("\nGive --force to import it all the same."));
            return kExitFailure;
        }
    }
    // An empty result means that nothing was imported. Each problem line is printed with the
    // file's name in front, then one line with the count, and the exit status is a failure.
    if (!result) {
        for (const QString &problem : PlanProblemLines(plan))
            PrintError(QStringLiteral("%1, %2").arg(shown, problem));
        PrintError(QStringLiteral("%1 with a fault; nothing of %2 was imported")
                       .arg(Counted(PlanProblemCount(plan), "line", "lines"), shown));
        return kExitFailure;
    }
    WriteOut(PlanImportSummary(*result) + QLatin1Char('\n'));
    return kExitSuccess;
}

// Reads all the files, finds the first position, tells the archive the job, then submits the
// records one by one. The callback collects what became of each record. Once the archive has
// finished, the placing state is kept, and the results are printed beside their files. The order
// matters: a bad file or a bad position must stop the command before the first record is
// submitted.
int RunJobPlace(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Places record files in the job, in the order given: the first at the position given, each "
                       "next one at the next position of the closure that still needs a splice (planned, fail, "
                       "unknown; express, spare, dead and passed positions passed over), with the plan's fibres, or "
                       "without a plan the next fibre on both sides. After a failed splice the next record goes to the "
                       "same position, as a crew splices it again at once (--advance on-pass, the default). A record "
                       "the job holds already stays where it is unless --move is given; one another job holds is "
                       "refused. The records go into the archive too. Prints each file with its position, then what "
                       "was placed."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Record files."), QStringLiteral("FILE..."));
    AddPlacementOptions(parser, false);
    parser.addOption({QStringLiteral("move"), QStringLiteral("Move records the job holds to the positions given (who "
                                                             "placed them, with which splicer, stays).")});
    if (!ParseCommand(parser, arguments, 2, INT_MAX))
        return kExitSuccess;
    // The first argument is the job, and taking it off leaves the files alone. ParseCommand was
    // told to want at least two arguments, so one file at least remains.
    QStringList files = parser.positionalArguments();
    const QString job = files.takeFirst();
    const TPlacementRequest request = PlacementRequestOf(parser, QStringLiteral("job place"));
    // --move changes nothing but the kind of event handed to PlaceInJob; the files are read and
    // submitted in the same way.
    const JobEventKind kind = parser.isSet(QStringLiteral("move")) ? JobEventKind::Move : JobEventKind::Place;
    const TArchiveSettings settings = JobArchiveSettings();
    // The files are read before the first position is looked up and before the archive object
    // exists, so an unreadable one leaves nothing to take back.
    const QList<TGivenRecord> records = ReadRecords(files);
    // From here on first.job.name is used for the job instead of the argument, so the state kept
    // and the closing line go by the name in the loaded definition.
    const TFirstPlacement first = LoadFirstPlacement(settings, job, request);
    TFetchArchive archive;
    // The callback below holds this list by reference, so it has to stay in scope while records
    // are submitted and the archive finishes. It is read after Finish.
    QList<TPlaceResult> results;
    // The job is set before the first Submit, so that the first record already meets it and takes
    // the position given on the command line.
    archive.PlaceInJob(
        first.job, first.point, first.state, request.rules,
        [&results](const TPlaceResult &result) { results << result; }, kind);
    // The order of submission decides the positions: after the first file, each takes its position
    // from where the one before it left off.
    for (const TGivenRecord &record : records)
        archive.Submit(record.bytes, record.fileName, record.folder);
    archive.Finish(StandardErrorIsTerminal());
    // Kept after Finish, so that the state includes the last record of the run.
    KeepPlacingState(settings, first.job.name, archive.Placer().State());
    int status = kExitSuccess;
    // Results and files are paired by their index. Both bounds are tested because the callback
    // fills one list and the command line the other: were there two results for three files, two
    // lines would be printed and neither list read past its end.
    for (qsizetype i = 0; i < results.size() && i < records.size(); ++i) {
        const TPlaceResult &result = results.at(i);
        QString where;
        // Which field of the result may be read depends on the outcome: the event when the record
        // was placed, heldAt when the job held it already, otherJob when another job has it.
        switch (result.outcome) {
        case PlaceOutcome::Placed:
            where = result.event->point.position.Text();
            break;
        // This is no failure: giving the same files a second time names where each one lies and
        // still exits with success.
        case PlaceOutcome::AlreadyPlaced:
            where = QStringLiteral("already placed at %1").arg(result.heldAt.Text());
            break;
        // Of the four outcomes this is the one that changes the exit status, and it does not stop
        // the loop. With three files and the second refused, all three lines are printed and the
        // command then fails.
        case PlaceOutcome::OtherJob:
            where = QStringLiteral("refused: placed in the job \"%1\"").arg(result.otherJob);
            status = kExitFailure;
            break;
        // A record without a position leaves the exit status as it is; the printed line is what
        // tells the user.
        case PlaceOutcome::NoPosition:
            where = QStringLiteral("not placed");
            break;
        }
        // The position comes first and the path last, with a tab between them, so a path with
        // spaces in it can still be cut off at the tab.
        WriteOut(where + QLatin1Char('\t') + QDir::toNativeSeparators(records.at(i).path) + QLatin1Char('\n'));
    }
    WriteOut(archive.Placer().RunText(first.job.name, archive.Tally().Text()) + QLatin1Char('\n'));
    // Does what FinishArchive does, but written out here: the result lines must be printed before
    // the process ends, and the status to leave with may be a failure, which is known only after
    // the loop.
    if (archive.Abandoned())
        std::_Exit(FinishOutput(status));
    return status;
}

// Takes out all the files or none. The events are built and checked against the records the job
// holds, and they are submitted only when no file failed that check. The records themselves are
// not touched: what is submitted is a further event for each.
int RunJobUnplace(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Takes record files out of the job: their positions no longer count them. The ledger keeps that "
                       "they were placed, and this. A file whose record the job does not hold is named, and then "
                       "nothing is taken out."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Record files."), QStringLiteral("FILE..."));
    if (!ParseCommand(parser, arguments, 2, INT_MAX))
        return kExitSuccess;
    QStringList files = parser.positionalArguments();
    const QString job = files.takeFirst();
    const TArchiveSettings settings = JobArchiveSettings();
    const QList<TGivenRecord> records = ReadRecords(files);
    // Carries a remark from the loading functions. A remark is no failure: it is printed as a
    // warning and the command goes on with what was loaded.
    QString note;
    const TJobDefinition definition = LoadJobDefinition(settings, job, &note);
    if (!note.isEmpty())
        PrintError(QStringLiteral("warning: %1").arg(note));
    const TPlacingState state = LoadPlacingState(settings, definition.name, &note);
    if (!note.isEmpty())
        PrintError(QStringLiteral("warning: %1").arg(note));
    // One key for the whole run. The events share it, so "job undo" can take back the whole "job
    // unplace" as one action instead of file by file.
    const QByteArray batch = NewJobKey();
    QList<TJobEvent> events;
    QStringList notPlaced;
    for (const TGivenRecord &record : records) {
        TJobEvent event = NewJobEvent(JobEventKind::Unplace, definition.name, batch);
        // The record's identity is worked out from the file's bytes and name, not from where the
        // file lies. A copy in another folder therefore serves as well for taking the record out.
        event.record = TJobRecordRef::FromFile(record.bytes, record.fileName);
        if (!state.held.contains(event.record.key))
            notPlaced << QDir::toNativeSeparators(record.path);
        // The event is added even when its record is not held. That does no harm, as the list is
        // dropped unless notPlaced stays empty.
        events.append(event);
    }
    // With three files and one of them not in the job, that one is named, none of the three is
    // taken out, and the exit status is a failure. Going through them all first lets a single run
    // name every such file.
    if (!notPlaced.isEmpty()) {
        for (const QString &path : notPlaced)
            PrintError(QStringLiteral("%1 is not placed in the job \"%2\"").arg(path, definition.name));
        PrintError(QStringLiteral("Nothing was taken out of the job \"%1\".").arg(definition.name));
        return kExitFailure;
    }
    TFetchArchive archive;
    archive.SubmitJobEvents(events);
    const int status = FinishArchive(archive);
    for (const TGivenRecord &record : records)
        WriteOut(QStringLiteral("unplaced\t%1\n").arg(QDir::toNativeSeparators(record.path)));
    return status;
}

// Keeps two lists: the positions as read and those the filter lets through. The listing, the CSV
// and the OTDR lines use the filtered one, the counts the full one. --closure, unlike --only,
// narrows the reading itself and so the counts too.
int RunJobStatus(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the job's positions, by closure, tray and slot, with their status: planned, pass, fail "
                       "(to be spliced again), unknown, extra (placed where the plan has no splice), express, spare, "
                       "dead; then the counts per closure. --only rework lists fail and unknown, --only missing "
                       "planned. With --format csv: a header and one row per position, columns closure, tray, slot, "
                       "cable_a, fibre_a, cable_b, fibre_b, type, status, attempts, record, datetime, loss, limit."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOptions({{QStringLiteral("closure"), QStringLiteral("One closure only."), QStringLiteral("C")},
                       {QStringLiteral("only"), QStringLiteral("rework (fail, unknown) or missing (planned)."),
                        QStringLiteral("rework|missing")},
                       {QStringLiteral("format"), QStringLiteral("text (the default) or csv."),
                        QStringLiteral("text|csv")}});
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString job = parser.positionalArguments().first();
    StatusFilter filter = StatusFilter::All;
    if (parser.isSet(QStringLiteral("only"))) {
        const QString only = parser.value(QStringLiteral("only"));
        if (only == QLatin1String("rework"))
            filter = StatusFilter::Rework;
        else if (only == QLatin1String("missing"))
            filter = StatusFilter::Missing;
        else
            throw EUsageError(QStringLiteral("--only: \"%1\" is neither rework nor missing").arg(only));
    }
    // The filter and the format are settled before the archive is opened.
    const bool csv = WantsCsv(parser);
    const TArchiveSettings settings = JobArchiveSettings();
    TArchive archive(settings);
    TArchiveJobSource source(archive.Connection());
    TJobDefinition definition;
    const QString closure = parser.value(QStringLiteral("closure"));
    // Fills in the job's definition as well, which the closure test and the heading below use, so
    // this has to come first. Without --closure the text is empty and stands for all closures.
    const QList<TPositionState> states = ReadPositions(source, job, closure, &definition);
    // A closure is called unknown only when the definition does not have it and no position was
    // found in it. One where splices were placed outside the plan is therefore still listed,
    // though it is not described.
    if (!closure.isEmpty() && !definition.Closure(closure) && states.isEmpty())
        throw EAppError(QStringLiteral("The job \"%1\" has no closure \"%2\".").arg(job, closure));
    QList<TPositionState> shown;
    for (const TPositionState &state : states)
        if (StatusFilterMatches(filter, state.status))
            shown.append(state);
    // The CSV leaves before the heading, the customer and the counts are written, so that the
    // output holds nothing but the table and can be read by a program.
    if (csv) {
        WriteOut(JobStatusCsv(shown));
        return kExitSuccess;
    }
    WriteOut(QStringLiteral("Job %1, judged by %2\n").arg(job, LimitText(definition.limit)));
    const TJobCover cover = source.Cover(job);
    // The line is printed when at least one of the two is set; a job with neither goes without it.
    if (!cover.customer.isEmpty() || !cover.reference.isEmpty())
        WriteOut(QStringLiteral("For %1\n").arg(CustomerText(cover.customer, cover.reference)));
    WriteOut(JobStatusLines(shown));
    TStatusCounts total;
    // Counts over all the positions read, not over those shown. If 2 of 48 failed, "--only rework"
    // lists 2 positions, yet the counts still cover the 48. The total is filled in through the
    // pointer, so this must be done before the next line prints it.
    const QList<TClosureCounts> counts = CountsByClosure(states, &total);
    WriteOut(QStringLiteral("\n") + JobCountLines(counts, total));
    // Takes the filtered list, so the OTDR lines speak of the same positions as the listing above
    // them.
    WriteOut(JobStatusOtdrLines(archive.Connection(), job, shown));
    return kExitSuccess;
}

// Prints a line for each job and nothing else: an archive without jobs gives an empty output and
// success, with no message.
int RunJobList(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the jobs in the archive, one a line: name, positions in its plan, closures, and the "
                       "acceptance limit, separated by tabs."));
    if (!ParseCommand(parser, arguments, 0, 0))
        return kExitSuccess;
    const TArchiveSettings settings = JobArchiveSettings();
    TArchive archive(settings);
    for (const TJobListing &job : TArchiveJobSource(archive.Connection()).Jobs())
        WriteOut(QStringLiteral("%1\t%2\t%3\t%4\n")
                     .arg(job.name, Counted(job.planPositions, "position", "positions"),
                          Counted(job.closures, "closure", "closures"), LimitText(job.limit)));
    return kExitSuccess;
}

} // namespace

// Ties each sub-command's name to its arguments, its one-line description and the function that
// runs it; a new sub-command needs an entry here to be reached. The arguments and description are
// plain text, apart from the options the function's own parser declares, so a change to an option
// has to be made in both places.
int RunJob(const QStringList &arguments)
{
    // Static, so the table is built once, at the first call. The settings file's path is put into
    // the description at that moment and stays as it was then.
    static const TSubCommands jobs{
        QStringLiteral("job"),
        QStringLiteral("Splicing jobs, kept in the archive (section [Archive] of %1): each splice placed in its closure, "
                       "tray and slot, against the customer's splice plan.")
            .arg(QDir::toNativeSeparators(SettingsFilePath())),
        {
            {"new", "NAME [--limit-loss DB] [--limit-angle DEG] [--otdr-limit DB]",
             "Make a job, with the customer's acceptance limit.", RunJobNew},
            {"plan", "NAME FILE [--force]", "Import the job's splice plan from a .csv or .xlsx file.", RunJobPlan},
            {"place",
             "NAME --closure C --tray T --slot S [--cable-a A --fibre-a N --cable-b B --fibre-b M] [--advance "
             "on-pass|always] [--extra] [--resplice] [--move] [--technician NAME] [--splicer NAME] FILE...",
             "Place record files at the positions of the job that still need a splice.", RunJobPlace},
            {"unplace", "NAME FILE...", "Take record files out of the job.", RunJobUnplace},
            {"status", "NAME [--closure C] [--only rework|missing] [--format text|csv]",
             "List the job's positions with their status, and the counts per closure.", RunJobStatus},
            {"list", "", "List the jobs in the archive.", RunJobList},
            {"stats", "NAME [--by technician|splicer|day|closure] [--format text|csv]",
             "List splices, losses, fails and re-splices per technician, splicer, day or closure.", RunJobStats},
            {"otdr", "NAME FILE.sor... [--cable C] [--fibre N] [--direction a-b|b-a]",
             "Import OTDR traces into the job, tied to a cable, fibre and direction.", RunJobOtdr},
            {"traces", "NAME", "List the job's OTDR traces, what each is tied to and which decide.", RunJobTraces},
            {"trace-retire", "NAME TRACE-ID|FILE [--reason TEXT]",
             "Retire an OTDR trace: kept, but it no longer decides.", RunJobTraceRetire},
            {"otdr-status", "NAME [--closure C] [--format text|csv]",
             "List the loss the OTDR traces measured at each splice, per wavelength.", RunJobOtdrStatus},
            {"photo", "NAME --closure C [--tray T] FILE...",
             "Add photos (JPEG or PNG) of a closure or one of its trays to the job.", RunJobPhoto},
            {"photos", "NAME [--closure C]", "List the job's photos: where, when and where taken, who added them.",
             RunJobPhotos},
            {"accept", "NAME --closure C --verdict accepted|rejected [--comment TEXT]",
             "Keep the customer's verdict on a closure: accepted or rejected, with a comment.", RunJobAccept},
            {"acceptance", "NAME [--all]",
             "List each closure's acceptance (accepted, rejected, re-opened), or every verdict.", RunJobAcceptance},
            {"cables", "NAME FILE.csv", "Describe the job's cables from a table.", RunJobCables},
            {"closures", "NAME FILE.csv", "Describe the job's closures from a table.", RunJobClosures},
            {"cable",
             "NAME CABLE [--fibres N] [--per-tube N] [--colours tia-598|iec-60304|FILE] [--type TEXT] [--maker TEXT] "
             "[--a-end LOCATION]",
             "Describe a cable: fibres, fibres a tube, colours, type, maker, where its A end is.", RunJobCable},
            {"closure",
             "NAME CLOSURE [--location TEXT] [--lat DEG --lon DEG] [--make TEXT] [--model TEXT] [--distance M|none] "
             "[--delete]",
             "Describe a closure: location, coordinates, make, model, distance from its cable's A end; or delete it.",
             RunJobClosure},
            {"tray", "NAME CLOSURE TRAY --delete", "Take a tray that holds nothing out of the job.", RunJobTray},
            {"set",
             "NAME [--limit-loss DB|none] [--limit-angle DEG|none] [--otdr-limit DB|none] [--customer TEXT] "
             "[--reference TEXT]",
             "Set the job's acceptance limits, its OTDR limit, or whom it is for.", RunJobSet},
            {"budget", "NAME [--link DB | --per-km DB --per-splice DB --connectors N|NxDB | --none]",
             "Set or show the job's link budget: what a traced fibre may lose end to end.", RunJobBudget},
            {"undo", "NAME", "Undo the job's last action (a whole fetch or job place); again, the one before.",
             RunJobUndo},
            {"rename", "OLD NEW", "Give a job another name.", RunJobRename},
            {"delete", "NAME", "Delete a job nothing is placed in (kept as retired).", RunJobDelete},
            {"export",
             "NAME --format package|pdf|xlsx|csv|geojson|kml --out PATH [--closure C] [--force] [--final] "
             "[--paper a4|a3]",
             "Write the job's as-built package, or its PDF, workbook, CSV or map.", RunJobExport},
            {"verify", "NAME",
             "Recompute every placement from the ledger and the records, and name each stored figure that differs.",
             RunJobVerify},
        }};
    return RunSubCommand(jobs, arguments);
}
