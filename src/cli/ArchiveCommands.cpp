// fusionsplicer archive import|export|status: the records archive without
// the window, where the settings file's section [Archive] puts it.
#include "Commands.h"

#include "Archive.h"
#include "ArchiveImportJob.h"
#include "ArchiveJournal.h"
#include "ArchiveQueue.h"
#include "ArchiveSnapshot.h"
#include "CliSupport.h"
#include "FetchArchive.h"
#include "RecordFolderOption.h"
#include "ReportExporter.h"
#include "ReportOptions.h"
#include "StopSignals.h"
#include "SubCommands.h"
#include "UAddrDef.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// What this PC keeps for the archive, read from its own files only.
struct TLocalState
{
    // Records only; the placements in the same queue are counted apart in queuedEvents.
    qint64 queued = 0; // records
    qint64 queuedEvents = 0;
    TJournalCounts unarchived; // named by journals of runs that ended early
    TRefusedSummary refused;
};

// Gathers the figures in two steps: the journals first, then the queue kept in the local file.
// When that file does not exist, the queue and refused counts stay at zero while the journal
// counts are still returned.
TLocalState LocalState(const TArchiveSettings &settings)
{
    TLocalState state;
    // Read ahead of the early return below, so that entries left in journals are reported even
    // when the local file was never made.
    state.unarchived = TArchiveJournal::OrphanedEntries(TArchiveJournal::FolderFor(settings.LocalFile()));
    // Made by the first record archived: a status changes nothing.
    if (!QFileInfo::exists(settings.LocalFile()))
        return state;
    TArchiveQueue queue(settings);
    state.queuedEvents = queue.JobEvents();
    // Length() counts records and placements together, so the placements are taken off: a length
    // of 7 with 2 placements leaves 5 records.
    state.queued = queue.Length() - state.queuedEvents;
    state.refused = queue.Refused();
    return state;
}

// A note when records wait for the archive: they are not sent by an import.
void SayWhatWaits(const TArchiveSettings &settings)
{
    try {
        const TLocalState local = LocalState(settings);
        // Both places are added up because "archive send" empties both: 3 records in the queue and
        // 2 in journals are told as 5.
        const qint64 records = local.queued + local.unarchived.records;
        const qint64 placements = local.queuedEvents + local.unarchived.events;
        if (records > 0 || placements > 0)
            PrintError(QStringLiteral("note: %1 wait for %2; \"%3 archive send\" sends them")
                           .arg(RecordsAndPlacements(records, placements), settings.Describe(), kCliName));
    } catch (const EAppError &) {
        // Only a note; the import's own outcome stands.
    }
}

// Works in stages: the arguments, the folder and the settings are checked before the archive is
// opened, then the import runs, then its outcome is told. Cancelling, unreadable files and refused
// records each turn the status into a failure without cutting off the messages that follow. Errors
// that stop the import altogether are thrown to RunCommand.
int RunImport(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Puts every record file of a folder (the files the record list shows) into the archive. A "
                       "record already there is counted, not stored twice; one whose contents differ from a stored "
                       "record of the same name and date-time is kept beside it as a conflict. Prints a summary on "
                       "standard output and each file that could not be read on standard error. Ctrl+C stops "
                       "between batches; what was stored stays."));
    parser.addPositionalArgument(QStringLiteral("DIR"),
                                 QStringLiteral("Folder of record files (default: the window's record folder)."),
                                 QStringLiteral("[DIR]"));
    // False means that --help was given and its text printed, which is a success; wrong arguments
    // throw instead.
    if (!ParseCommand(parser, arguments, 0, 1))
        return kExitSuccess;
    const QStringList given = parser.positionalArguments();
    // A relative folder is taken from the current directory and made absolute, so the messages
    // name the full path.
    const QString dir = given.isEmpty() ? DefaultRecordFolder() : QFileInfo(given.first()).absoluteFilePath();
    // Before the archive is opened (or made): a mistyped folder changes
    // nothing.
    if (!QFileInfo(dir).isDir())
        throw EAppError(QStringLiteral("Cannot import %1: there is no such folder").arg(QDir::toNativeSeparators(dir)));
    const TArchiveSettings settings = TArchiveSettings::Load();
    settings.Check();

    // The progress line and the closing note are for someone watching. With standard error sent to
    // a file, only the errors and the note about waiting records are written there.
    const bool interactive = StandardErrorIsTerminal();
    // Declared ahead of the signal handler and the options because both refer to it: locals are
    // destroyed in reverse order, so the flag outlives them.
    std::atomic<bool> cancel{false};
    TStopSignals stopSignals;
    // The handler only sets the flag; the import sees it through options.cancel and ends by
    // itself, so what it has stored can still be summed up below.
    QObject::connect(&stopSignals, &TStopSignals::Raised, [&cancel] { cancel = true; });
    TImportOptions options;
    options.cancel = &cancel;
    bool progressShown = false;
    options.progress = [&](qint64 done, qint64 total) {
        // The import holds this thread; Ctrl+C is heard here, between
        // batches, which is where it is looked at anyway.
        QCoreApplication::processEvents();
        if (interactive) {
            ShowProgressLine(QStringLiteral("%1 of %2 files").arg(CountText(done), CountText(total)));
            // Remembered so that the line is cleared afterwards only if one was drawn.
            progressShown = true;
        }
    };
    TImportResult result;
    {
        // The block closes this archive as soon as the import is over, before SayWhatWaits opens
        // the local queue.
        TArchive archive(settings);
        result = archive.ImportFolder(dir, options);
    }
    // The progress line has no line break of its own; without this the next message would be
    // written straight after it.
    if (progressShown)
        ShowProgressLine(QString());

    // The summary is written for a cancelled or partly failed import too, since the counts hold
    // for whatever was processed.
    WriteOut(ImportCountsText(result) + QLatin1Char('\n'));
    // Standard output is buffered and the problems go to standard error; flushing here keeps the
    // summary ahead of them when both reach the same terminal.
    FlushOut();
    for (const QString &problem : ImportProblems(result))
        PrintError(problem);
    int status = kExitSuccess;
    // These three tests are independent of each other: an import stopped halfway may also have
    // unreadable files and refused records, and then all three messages appear with a single
    // failure status.
    if (result.cancelled) {
        PrintError(QStringLiteral("import stopped after %1 of %2 files; the records stored stay in %3")
                       .arg(CountText(result.Processed()), CountText(result.files), settings.Describe()));
        status = kExitFailure;
    }
    if (!result.failures.isEmpty()) {
        PrintError(QStringLiteral("%1 could not be read")
                       .arg(Counted(result.failures.size(), "file", "files")));
        status = kExitFailure;
    }
    if (!result.refusals.isEmpty()) {
        PrintError(QStringLiteral("%1 refused by %2; the others went in")
                       .arg(Counted(result.refusals.size(), "record was", "records were"), settings.Describe()));
        status = kExitFailure;
    }
    SayWhatWaits(settings);
    // Said only after a full success on a terminal; a script has the summary and the exit status.
    if (interactive && status == kExitSuccess)
        PrintNote(QStringLiteral("Imported %1 into %2").arg(QDir::toNativeSeparators(dir), settings.Describe()));
    return status;
}

// The format, the filter and the target are settled before the settings are loaded, so a mistake
// in the options is told without reaching for the archive. WriteReport then takes the records from
// the snapshot.
int RunArchiveExport(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the archived records as a report, as the records table exports them: in the record "
                       "list's order, judged Pass, Fail or ? by their own limits, conflicts noted. Without --out the "
                       "report goes to standard output."));
    AddReportOptions(parser);
    if (!ParseCommand(parser, arguments, 0, 0))
        return kExitSuccess;
    const QString command = QStringLiteral("archive export");
    const QString format = ReportFormatOf(parser, command);
    const TReportFilter filter = ReportFilterOf(parser);
    CheckReportTarget(parser, format, command);
    const TArchiveSettings settings = TArchiveSettings::Load();
    settings.Check();
    // Opened here, so an archive that cannot be reached is told as that,
    // not as a failure to write the report; one snapshot, so records stored
    // meanwhile neither go missing from it nor show twice.
    TArchiveSnapshotSource source(settings);
    // The source is handed over by name and must live until the report is written, so it stays a
    // local of this function.
    WriteReport(parser, format, command, source, filter);
    return kExitSuccess;
}

// Prints from what is nearest to what is farthest: the settings, then this PC's own files, then
// the archive itself. An error at a later stage leaves the earlier lines standing and reaches
// RunCommand as an exception, which gives exit status 1.
int RunStatus(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Says where the archive is, its schema version, how many records it holds, how many of them "
                       "conflict, when the last was archived and, with a server, how many records and placements wait "
                       "for it in this PC's local queue; also the saved records and placements that runs which "
                       "ended early left for the archive, "
                       "and the records it refused, set aside with the reasons. Exit status 1 when the archive "
                       "cannot be reached."));
    if (!ParseCommand(parser, arguments, 0, 0))
        return kExitSuccess;
    const TArchiveSettings settings = TArchiveSettings::Load();
    const auto line = [](const QString &key, const QString &value) {
        // Both values go into one arg call, which fills the places in a single pass, so a "%1"
        // inside a path or a description is left as it is.
        WriteOut(QStringLiteral("%1: %2\n").arg(key, value));
        // Flushed line by line, so that what is known already shows while a slow server is being
        // waited for, and stands ahead of any error message.
        FlushOut();
    };
    line(QStringLiteral("Archive"), settings.Describe());
    // Being off is only reported: the rest of the status is still read and shown.
    line(QStringLiteral("Archiving saved records"),
         settings.enabled ? QStringLiteral("on") : QStringLiteral("off (Enabled under [Archive] in %1)")
                                                       .arg(QDir::toNativeSeparators(SettingsFilePath())));
    // What waits, and what was set aside, is known on this PC even when the
    // server is away.
    const TLocalState local = LocalState(settings);
    if (settings.backend == ArchiveBackend::PostgreSql)
        line(QStringLiteral("Waiting for the server"),
             QStringLiteral("%1 (in %2)")
                 .arg(RecordsAndPlacements(local.queued, local.queuedEvents),
                      QDir::toNativeSeparators(settings.LocalFile())));
    if (local.unarchived.records > 0 || local.unarchived.events > 0)
        line(QStringLiteral("Saved but not archived"),
             QStringLiteral("%1 (by runs that ended early; \"%2 archive send\" archives them)")
                 .arg(RecordsAndPlacements(local.unarchived.records, local.unarchived.events), kCliName));
    // Shown even when the count is 0, unlike the line above, which appears only when there is
    // something to send.
    line(QStringLiteral("Refused and set aside"), CountText(local.refused.count));
    for (const QString &reason : local.refused.reasons)
        WriteOut(QStringLiteral("  %1\n").arg(reason));
    // Left until the local figures are out, so that they are printed even if the settings are
    // refused here.
    settings.Check();
    // Without its file an SQLite archive holds no records, and that is told without opening it, so
    // that asking for the status makes no file.
    if (settings.backend == ArchiveBackend::Sqlite && !QFileInfo::exists(settings.LocalFile())) {
        line(QStringLiteral("Records"), QStringLiteral("0 (the file is made when the first record is archived)"));
        return kExitSuccess;
    }
    TArchive archive(settings);
    const TArchiveStatus status = archive.Status();
    line(QStringLiteral("Schema version"), QString::number(status.schemaVersion));
    line(QStringLiteral("Records"), CountText(status.records));
    line(QStringLiteral("Conflicts"), CountText(status.conflicts));
    // The time is turned into this PC's local time; an archive with no valid last time shows
    // "never".
    line(QStringLiteral("Last archived"),
         status.lastArchived.isValid()
             ? status.lastArchived.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
             : QStringLiteral("never"));
    return kExitSuccess;
}

// Sends from the queue and from the journals in one go and judges the outcome by what is left, not
// by what went: 5 records sent with 1 still waiting is a failure.
int RunSend(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sends what waits for the archive: the records and placements in this PC's local queue (saved "
                       "while the server could not be reached) and the saved records and placements of runs that "
                       "ended before archiving them. Says how many of each went; exit status 1, naming the "
                       "archive, when some could not."));
    if (!ParseCommand(parser, arguments, 0, 0))
        return kExitSuccess;
    const TArchiveSettings settings = TArchiveSettings::Load();
    // An error and not a quiet success, so that a script does not take "nothing sent" for "nothing
    // waits".
    if (!settings.enabled)
        throw EAppError(QStringLiteral("The archive is off (Enabled under [Archive] in %1): nothing is sent")
                            .arg(QDir::toNativeSeparators(SettingsFilePath())));
    TFetchArchive sender;
    const TFetchArchive::TSent sent = sender.Send();
    // Records and placements are counted apart, and either kind left over is enough to fail.
    if (sent.left > 0 || sent.placementsLeft > 0) {
        PrintError(QStringLiteral("%1 sent, %2 still wait for %3: %4")
                       .arg(RecordsAndPlacements(sent.sent, sent.placementsSent),
                            RecordsAndPlacements(sent.left, sent.placementsLeft), settings.Describe(), sent.problem));
        // _Exit ends the process at once: no destructors run, the sender's included, and buffered
        // output is not flushed. FinishOutput therefore has to be called here, as control never
        // gets back to RunCommandLine, which does it for the other outcomes.
        if (sender.Abandoned())
            std::_Exit(FinishOutput(kExitFailure));
        return kExitFailure;
    }
    WriteOut(QStringLiteral("%1 sent to %2; nothing waits.\n")
                 .arg(RecordsAndPlacements(sent.sent, sent.placementsSent), settings.Describe()));
    return kExitSuccess;
}

} // namespace

int RunArchive(const QStringList &arguments)
{
    // Built on the first call and kept, with the settings file's path as it is at that moment.
    // Each entry pairs a word with its usage, its summary and the function to run.
    static const TSubCommands archive{
        QStringLiteral("archive"),
        QStringLiteral("The records archive that every fetched record also goes into, as section [Archive] of %1 "
                       "sets it: an SQLite file on this PC, or a PostgreSQL server.")
            .arg(QDir::toNativeSeparators(SettingsFilePath())),
        {
            {"import", "[DIR]", "Put every record file of a folder into the archive.", RunImport},
            {"export",
             "--format csv|xlsx|pdf [--out FILE] [--only-failing] [--from YYYY-MM-DD] [--to YYYY-MM-DD] "
             "[--fiber-type T]",
             "Write the archived records as a CSV, Excel or PDF report.", RunArchiveExport},
            {"status", "", "Show where the archive is, what it holds, and what waits for its server.", RunStatus},
            {"send", "", "Send what waits for the archive (the local queue, records of runs that ended early).",
             RunSend},
        }};
    return RunSubCommand(archive, arguments);
}
