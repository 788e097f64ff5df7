// fusionsplicer job otdr|traces|otdr-status|set: a job's OTDR
// traces and what they measured at each splice, without the window.
#include "JobOtdrCommands.h"

#include "Archive.h"
#include "ByteFiles.h"
#include "ArchiveJobSource.h"
#include "CliSupport.h"
#include "JobPlacementOptions.h"
#include "JobTraceStore.h"
#include "OtdrMatchSettings.h"
#include "OtdrStatusReport.h"
#include "UAddrDef.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <climits>
#include <cmath>

namespace {

// A number of 0 or more (above 0 when `positive`), or "none".
std::optional<double> NumberOrNone(const QString &option, const QString &text, bool positive)
{
    // The leading :: picks the global two-argument function, which this three-argument one hides
    // in ordinary lookup.
    try {
        return ::NumberOrNone(text, positive);
    } catch (const EAppError &e) {
        // The parse error knows only the text, so the option's name is put in front here, as in
        // "--otdr-limit: ...", and the type becomes EUsageError, marking it as a mistake in the
        // command line.
        throw EUsageError(QStringLiteral("--%1: %2").arg(option, e.message()));
    }
}

// Collects the tie given by hand. What the user leaves out stays recognisable as not given: the
// cable is then empty, the fibre falls back to 0, which lies outside the accepted 1 to 9999, and
// the direction holds no value.
THandTie HandTieOf(const QCommandLineParser &parser)
{
    THandTie hand;
    hand.cable = parser.value(QStringLiteral("cable")).trimmed();
    hand.fibre = IntOption(parser, QStringLiteral("fibre"), 1, 9999, 0);
    if (parser.isSet(QStringLiteral("direction"))) {
        const QString word = parser.value(QStringLiteral("direction"));
        hand.direction = DirectionOfWord(word);
        // A mistyped direction must stop the command. Left alone it would look the same as no
        // --direction at all, and the import would go on without the direction the user meant to
        // force.
        if (!hand.direction)
            throw EUsageError(QStringLiteral("--direction: \"%1\" is neither a-b nor b-a").arg(word));
    }
    return hand;
}

// Builds the tab-separated result line of one trace that was not refused. The caller must sort out
// failed imports first, since the outcome is only told apart here as stored or, for anything else,
// held already.
QString TraceLine(const TTraceImported &imported)
{
    const TJobTrace &t = imported.trace;
    QString line = QStringLiteral("%1\t%2\t%3\t%4 nm")
                       .arg(imported.outcome == TraceImportOutcome::Stored ? QStringLiteral("stored")
                                                                             : QStringLiteral("held already"),
                            QDir::toNativeSeparators(imported.path), t.tie.Text())
                       .arg(t.wavelengthNm);
    // The optional parts come after the four fixed columns and bring their own tab, so outcome,
    // path, tie and wavelength keep their places whether or not these follow.
    if (imported.retied)
        line += QStringLiteral("\ttied anew");
    if (!imported.untied.isEmpty())
        line += QStringLiteral("\tnot tied: ") + imported.untied.join(QStringLiteral("; "));
    return line + QLatin1Char('\n');
}

// The trace a user names: its number, a file of the same bytes, or the
// file name of exactly one of the job's traces.
TJobTrace FindJobTrace(const TJobOtdr &otdr, const QString &job, const QString &given)
{
    // The three readings are tried in a fixed order: number, file on disk, stored file name. An
    // argument such as "17" is first compared with the trace numbers; if no trace has number 17
    // the search goes on, so a file or trace called "17" can still be found.
    bool isNumber = false;
    const qint64 id = given.toLongLong(&isNumber);
    if (isNumber)
        for (const TJobTrace &t : otdr.traces)
            if (t.id == id)
                return t;
    // A file that exists is compared by its SHA-256 digest alone, so a renamed copy of an imported
    // trace is still recognised.
    if (QFileInfo(given).isFile()) {
        const QByteArray digest = QCryptographicHash::hash(ReadWholeFile(NativePath(given)), QCryptographicHash::Sha256);
        for (const TJobTrace &t : otdr.traces)
            if (t.digest == digest)
                return t;
        // There is no fallback to the file name here. A file on disk with other contents than the
        // stored trace of the same name would otherwise select a trace the user did not point at.
        throw EAppError(QStringLiteral("The job %1 holds no trace of the file %2.").arg(job, QDir::toNativeSeparators(given)));
    }
    QList<TJobTrace> named;
    // Only the last part of the path counts, so a path to a file that has since been moved or
    // deleted still leads to the trace imported under that name. The comparison is case-sensitive.
    const QString fileName = QFileInfo(given).fileName();
    for (const TJobTrace &t : otdr.traces)
        if (t.fileName == fileName)
            named.append(t);
    if (named.size() == 1)
        return named.first();
    if (named.isEmpty())
        throw EAppError(QStringLiteral("The job %1 holds no trace numbered or named \"%2\".").arg(job, given));
    // Several traces share the name, and choosing one for the user could retire the wrong one. The
    // message lists the candidates instead: two traces called a.sor with numbers 4 and 9 give
    // "(numbers 4, 9)".
    QStringList ids;
    for (const TJobTrace &t : named)
        ids << QString::number(t.id);
    throw EAppError(QStringLiteral("The job %1 holds %2 traces named \"%3\" (numbers %4): give the number.")
                        .arg(job)
                        .arg(named.size())
                        .arg(fileName, ids.join(QStringLiteral(", "))));
}

} // namespace

// Runs the import in one call to TJobTraceStore::Import and then reports each file from the
// returned list. Files that failed are part of that list, so one bad file does not keep the others
// from being reported.
int RunJobOtdr(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Imports OTDR traces (SOR files) into the job, each file kept once however often it is imported. A trace is tied "
        "to a cable of the job by its cable id, to a fibre by the number in its fibre id, and to a direction (A to B or "
        "B to A) by its locations: one that names the cable's A end (job cable --a-end) decides it; else a closure whose "
        "distance is known guesses it, and the direction is shown as guessed. --cable, --fibre and --direction "
        "tie every file given by hand, over what the files say, and tie anew a file the job holds already. Prints what "
        "each trace was tied to and what could not be. A file that cannot be read is named with the block and byte "
        "where reading stopped; nothing of it is stored and the rest go on (exit status 1)."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("FILE.sor"), QStringLiteral("Traces."), QStringLiteral("FILE.sor..."));
    parser.addOptions({{QStringLiteral("cable"), QStringLiteral("The job's cable the traces measured."), QStringLiteral("C")},
                       {QStringLiteral("fibre"), QStringLiteral("The fibre of that cable."), QStringLiteral("N")},
                       {QStringLiteral("direction"),
                        QStringLiteral("a-b: taken from the cable's A end; b-a: from its B end."),
                        QStringLiteral("a-b|b-a")}});
    // At least two positional arguments are required, a job and one file, which is what lets
    // takeFirst below run on a list that is not empty. INT_MAX leaves the number of files open. A
    // false result ends the command with success, without opening the archive.
    if (!ParseCommand(parser, arguments, 2, INT_MAX))
        return kExitSuccess;
    QStringList files = parser.positionalArguments();
    const QString job = files.takeFirst();
    // Read before the archive is opened, so a bad --fibre or --direction ends the command before
    // any trace is imported.
    const THandTie hand = HandTieOf(parser);
    TArchive archive(JobArchiveSettings());
    TTraceImportOptions options;
    options.hand = hand;
    // Progress is shown only when standard error is a terminal; a redirected run gets no counter
    // text mixed into its log.
    const bool terminal = StandardErrorIsTerminal();
    if (terminal)
        options.progress = [](qint64 done, qint64 total) {
            ShowProgressLine(QStringLiteral("%1 of %2 traces").arg(CountText(done), CountText(total)));
        };
    const QList<TTraceImported> imported = TJobTraceStore(archive.Connection()).Import(job, files, options);
    // Sent once the import is over, and under the same condition as the counter, so the last count
    // does not stay in the way of the results printed next.
    if (terminal)
        ShowProgressLine({});
    // Remembers a failure without leaving the loop: with three files of which the second fails,
    // the first and third still get their result lines, and the exit status is kExitFailure.
    bool failed = false;
    for (const TTraceImported &i : imported) {
        if (i.outcome == TraceImportOutcome::Failed) {
            PrintError(i.error);
            failed = true;
        } else {
            WriteOut(TraceLine(i));
        }
    }
    // The summary goes through PrintNote rather than WriteOut, apart from the one-line-per-trace
    // results.
    PrintNote(TraceImportText(imported));
    return failed ? kExitFailure : kExitSuccess;
}

// "decides", "superseded by 12", "retired by ada on 2026-12-17T10:00:00: wrong fibre".
QString StandingText(const TJobTrace &t, const TTraceStanding &standing)
{
    // The detailed wording needs both the retired role and the stored details, because t.retired
    // is dereferenced below. In every other case the general text for the standing is used.
    if (standing.role != TTraceRole::Retired || !t.retired)
        return TraceStandingText(standing);
    // The colon belongs to the reason, so a trace retired without one ends at the date instead of
    // with a dangling ": ".
    const QString reason = t.retired->reason.isEmpty() ? QString() : QStringLiteral(": ") + t.retired->reason;
    // The time is shown in the local zone and carries no zone suffix, unlike the measuring time in
    // the trace list, which is UTC and ends in Z.
    return QStringLiteral("retired by %1 on %2%3")
        .arg(t.retired->by, QDateTime::fromMSecsSinceEpoch(t.retired->atMs).toString(Qt::ISODate), reason);
}

// Reads all traces of the job at once, works out their standings together and prints them in the
// order ReadJobOtdr returned them.
int RunJobTraces(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the job's OTDR traces, one a line, separated by tabs: its number (for the window, the tie and "
        "trace-retire), file name, wavelength, what it is tied to, the cable id, fibre id and locations its file gives, "
        "who imported it when, when the instrument took it (UTC, as its file says) and where it stands: \"decides\" "
        "(the newest of its fibre, wavelength and direction), \"superseded by N\" (kept as history), \"retired\" or "
        "\"not tied\"."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    TArchive archive(JobArchiveSettings());
    const TJobOtdr otdr = ReadJobOtdr(archive.Connection(), parser.positionalArguments().first());
    // A trace's standing depends on the others, since a newer one can supersede it, so the whole
    // list is passed in one go. The result is read by the same index as otdr.traces below;
    // filtering or sorting only one of the two lists would put standings on the wrong traces.
    const QList<TTraceStanding> standings = TraceStandings(otdr.traces);
    for (qsizetype i = 0; i < otdr.traces.size(); ++i) {
        const TJobTrace &t = otdr.traces.at(i);
        // A time of 0 or less counts as unknown. Without this test a trace lacking a time would be
        // listed as taken on 1970-01-01T00:00:00Z.
        const QString measured = t.measuredAtS > 0
                                     ? QDateTime::fromSecsSinceEpoch(t.measuredAtS, Qt::UTC).toString(Qt::ISODate)
                                     : QStringLiteral("-");
        // Each arg call fills the lowest placeholders still open: three single calls take %1 to
        // %3, the call with six strings %4 to %9, the last %10 to %13. The thirteen values make
        // ten tab-separated columns, because the tie and its hand mark, the two locations, and the
        // importer and import time share a column each. A new column means renumbering all that
        // follow it.
        WriteOut(QStringLiteral("%1\t%2\t%3 nm\t%4%5\t%6\t%7\t%8 > %9\t%10 %11\t%12\t%13\n")
                     .arg(t.id)
                     .arg(t.fileName)
                     .arg(t.wavelengthNm)
                     .arg(t.tie.Text(), t.tiedByHand ? QStringLiteral(" (by hand)") : QString(),
                          ShowText(t.labels.cableId).trimmed(), ShowText(t.labels.fibreId).trimmed(),
                          ShowText(t.labels.locationA).trimmed(), ShowText(t.labels.locationB).trimmed())
                     .arg(t.importedBy, QDateTime::fromMSecsSinceEpoch(t.importedAtMs).toString(Qt::ISODate), measured,
                          StandingText(t, standings.at(i))));
    }
    return kExitSuccess;
}

// Works in two steps: FindJobTrace turns what the user typed into one trace, then the store
// retires it by its number. An unknown or ambiguous name throws in the first step, before anything
// is changed.
int RunJobTraceRetire(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Retires a trace of the job: it is kept and listed, but no longer decides a splice's OTDR figures; the trace "
        "before it of the same fibre, wavelength and direction (if any) decides again. The trace is given by its "
        "number (job traces), by a file of the same bytes, or by its file name where one trace of the job has it."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("TRACE"), QStringLiteral("The trace's number, file or file name."));
    parser.addOption({QStringLiteral("reason"), QStringLiteral("Why, kept with it."), QStringLiteral("TEXT")});
    if (!ParseCommand(parser, arguments, 2, 2))
        return kExitSuccess;
    const QString job = parser.positionalArguments().at(0);
    const QString given = parser.positionalArguments().at(1);
    TArchive archive(JobArchiveSettings());
    const TJobOtdr otdr = ReadJobOtdr(archive.Connection(), job);
    // The list searched includes traces retired earlier. Naming one of them therefore reaches the
    // "was retired already" message, and they also count when a file name is checked for being
    // unique.
    const TJobTrace trace = FindJobTrace(otdr, job, given);
    // An omitted --reason is passed on as an empty text, which StandingText later leaves out.
    const bool retired =
        TJobTraceStore(archive.Connection()).Retire(job, trace.id, parser.value(QStringLiteral("reason")));
    // Both outcomes end with success, so running the same command twice is not an error; only the
    // wording tells whether this run made the change.
    WriteOut(retired ? QStringLiteral("Trace %1 (%2) of %3 is retired.\n").arg(trace.id).arg(trace.fileName, job)
                     : QStringLiteral("Trace %1 (%2) of %3 was retired already.\n").arg(trace.id).arg(trace.fileName, job));
    return kExitSuccess;
}

// Joins three sources: the job's positions, its traces and the stored match settings.
// OtdrLossesByPosition combines them once, and the CSV rows, the text lines and the closing counts
// all draw on that one result, so they agree with each other.
int RunJobOtdrStatus(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the loss the job's OTDR traces measured at each splice, per wavelength: from the A end, from the B end, "
        "their average and the verdict by the job's OTDR limit (pass, fail, no limit, A to B only, B to A only, not "
        "found). A splice is the event of a trace of one of its fibres that lies nearest its closure's distance, within "
        "the match tolerance (section [Otdr] of the settings file). With --format csv: a header and a row per position "
        "and wavelength, columns closure, tray, slot, cable, fibre, wavelength_nm, distance_m, loss_a_b, loss_b_a, "
        "average, limit, verdict."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOptions({{QStringLiteral("closure"), QStringLiteral("One closure only."), QStringLiteral("C")},
                       {QStringLiteral("format"), QStringLiteral("text (the default) or csv."),
                        QStringLiteral("text|csv")}});
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString job = parser.positionalArguments().first();
    const bool csv = WantsCsv(parser);
    const QString closure = parser.value(QStringLiteral("closure"));
    TArchive archive(JobArchiveSettings());
    TArchiveJobSource source(archive.Connection());
    TJobDefinition definition;
    // Also fills the definition through the pointer, which the check of the closure name below
    // needs.
    const QList<TPositionState> states = ReadPositions(source, job, closure, &definition);
    // An unknown closure is an error only if the definition does not hold it and no position was
    // read for it either. A closure that is defined but has no positions yet, or that has
    // positions without being defined, is accepted.
    if (!closure.isEmpty() && !definition.Closure(closure) && states.isEmpty())
        throw EAppError(QStringLiteral("The job \"%1\" has no closure \"%2\".").arg(job, closure));
    const TJobOtdr otdr = ReadJobOtdr(archive.Connection(), job);
    const TMatchSettings settings = StoredMatchSettings();
    const auto byPosition = OtdrLossesByPosition(states, otdr, settings);
    // The output functions take bare positions, so these are copied out in the order of the
    // states, which both formats then share.
    QList<TJobPosition> positions;
    for (const TPositionState &state : states)
        positions << state.position;
    // CSV output ends here, before the heading, the hint and the counts, so that a program reading
    // it gets no prose, even when nothing is measured.
    if (csv) {
        WriteOut(OtdrStatusCsv(positions, byPosition));
        return kExitSuccess;
    }
    WriteOut(QStringLiteral("Job %1: %2, events matched %3\n")
                 .arg(job, Counted(otdr.traces.size(), "OTDR trace", "OTDR traces"), MatchToleranceText(settings)));
    const QString lines = OtdrStatusLines(positions, byPosition);
    // Having nothing measured is a normal state of a job, so the user is told what is still needed
    // and the command ends with success.
    if (lines.isEmpty()) {
        WriteOut(QStringLiteral("No splice is measured yet: it takes traces tied to a cable, fibre and direction, and "
                                "closures with a distance (job closure NAME CLOSURE --distance M).\n"));
        return kExitSuccess;
    }
    WriteOut(lines);
    WriteOut(QStringLiteral("\n") + OtdrCountLines(byPosition, otdr.limitDb));
    return kExitSuccess;
}

// Call this before the parser runs; OtdrLimitOption reads the option back under the same name, so
// the two must change together.
void AddOtdrLimitOption(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("otdr-limit"),
                      QStringLiteral("The largest two-way average OTDR loss per splice and wavelength, in dB."),
                      QStringLiteral("DB")});
}

std::optional<double> OtdrLimitOption(const QCommandLineParser &parser)
{
    // An absent option yields no value instead of having an empty text parsed as a number.
    if (!parser.isSet(QStringLiteral("otdr-limit")))
        return std::nullopt;
    return NumberOrNone(QStringLiteral("otdr-limit"), parser.value(QStringLiteral("otdr-limit")), true);
}

// Returns empty in two cases: the job has no traces, or its traces measure none of the positions
// shown. The caller can therefore append the result without testing it.
QString JobStatusOtdrLines(TArchiveConnection &connection, const QString &job, const QList<TPositionState> &shown)
{
    const TJobOtdr otdr = ReadJobOtdr(connection, job);
    // Leaves early so that a job without traces needs neither the match settings nor the matching.
    if (otdr.traces.isEmpty())
        return {};
    // Matches only the positions passed in, so a selection made by the caller applies to the OTDR
    // lines as well.
    const auto byPosition = OtdrLossesByPosition(shown, otdr, StoredMatchSettings());
    QList<TJobPosition> positions;
    for (const TPositionState &state : shown)
        positions << state.position;
    const QString lines = OtdrStatusLines(positions, byPosition);
    if (lines.isEmpty())
        return {};
    // The heading is added only once there are lines to go under it, and its leading line break
    // sets the block apart from the text before it.
    return QStringLiteral("\nOTDR, per wavelength (loss from each end, two-way average, verdict):\n") + lines;
}
