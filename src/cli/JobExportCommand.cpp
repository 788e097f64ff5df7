/*
 * Exports a job from the archive to a folder or file, and tells from the raw command line whether
 * an export needs the GUI. Both entry points build their parser from the same option table, so
 * they read a command alike. The export turns the options into a request, refuses an occupied
 * target early, and only then opens the archive. The snapshot has to begin before the job source
 * and record reader are used, since the writer draws on both. The outcome goes to standard output,
 * while progress and the draft warning go to standard error.
 */
#include "JobExportCommand.h"

#include "Archive.h"
#include "ArchiveJobSource.h"
#include "CliSupport.h"
#include "JobPlacementOptions.h"
#include "PackageWaiting.h"
#include "PackageWriter.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {

// Shared by JobExportWantsGui and RunJobExport. An option added to only one of their parsers would
// be unknown to the other, which could then misread the arguments after it.
void AddOptions(QCommandLineParser &parser)
{
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOptions(
        {{QStringLiteral("format"),
          QStringLiteral("package (the default): a folder, or a .zip when PATH ends so, holding a PDF per closure, "
                         "splice-matrix.xlsx, splice-matrix.csv, records/, job.geojson and MANIFEST.sha256; pdf: the "
                         "closures' splice matrices in one PDF; xlsx: the workbook; csv: the CSV of job status; "
                         "geojson: the closures and cables on a map (WGS 84), as the package's job.geojson; kml: the "
                         "same for Google Earth."),
          QStringLiteral("package|pdf|xlsx|csv|geojson|kml")},
         {QStringLiteral("out"),
          QStringLiteral("Where to write it (a folder, a .zip or a file). Its folder must exist; a folder that holds "
                         "anything is never written over."),
          QStringLiteral("PATH")},
         {QStringLiteral("force"), QStringLiteral("Replace the file (or .zip) --out names when it exists.")},
         {QStringLiteral("closure"), QStringLiteral("One closure only."), QStringLiteral("C")},
         {QStringLiteral("final"), QStringLiteral("Refuse a job that is not complete (a position to splice not done "
                                                  "or passed, failing, unknown, extra or OTDR suspect), listing what "
                                                  "is open; nothing is written.")},
         {QStringLiteral("paper"),
          QStringLiteral("The PDFs' paper, landscape: a4, or a3 for more room; without it, the settings file's "
                         "[AsBuilt] Paper, else a4."),
          QStringLiteral("a4|a3")}});
}

// A missing option means the whole package, but an unknown word is refused rather than treated as
// the default.
PackageFormat FormatOf(const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("format")))
        return PackageFormat::Package;
    const QString text = parser.value(QStringLiteral("format"));
    if (const std::optional<PackageFormat> format = PackageFormatOf(text))
        return *format;
    throw EUsageError(QStringLiteral("--format: \"%1\" is none of package, pdf, xlsx, csv, geojson, kml").arg(text));
}

// The settings are read only when --paper is absent, so the option wins over them. This runs for
// every format, so a bad --paper is refused even with --format csv.
AsBuiltPaper PaperOf(const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("paper")))
        return ReadAsBuiltPaper();
    const QString text = parser.value(QStringLiteral("paper"));
    if (const std::optional<AsBuiltPaper> paper = AsBuiltPaperOf(text))
        return *paper;
    throw EUsageError(QStringLiteral("--paper: \"%1\" is neither a4 nor a3").arg(text));
}

} // namespace

// Expects the full argument list with the program's name at 0, hence the words at 1 and 2. value()
// gives an empty string past the end, so a short command line simply yields false.
bool JobExportWantsGui(const QStringList &arguments)
{
    if (arguments.value(1) != QLatin1String("job") || arguments.value(2) != QLatin1String("export"))
        return false;
    QCommandLineParser parser;
    AddOptions(parser);
    // From index 2 on, "export" takes the place of the program name, which the parser skips.
    // parse() returns on an error instead of ending the program; the result is not needed here, as
    // RunJobExport parses again and reports.
    parser.parse(arguments.mid(2));
    const QString format = parser.value(QStringLiteral("format"));
    // Lists the formats that do without the GUI, so a missing or misspelt format answers true, and
    // so does "CSV" in capitals. A new format counts as needing the GUI until it is named here.
    return format != QLatin1String("xlsx") && format != QLatin1String("csv") && format != QLatin1String("geojson")
        && format != QLatin1String("kml");
}

int RunJobExport(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the job's as-built package, what the customer accepts the job on: for each closure a "
                       "PDF of its splice matrix (title block, each tray as a table with the fibre colours, loss, "
                       "verdict and attempts, a summary and a block to sign) after a cover sheet (cover.pdf: customer, plan file, "
                       "limits, cables, closures, exceptions), the matrix as an Excel workbook (a sheet "
                       "per closure and a Summary) and as CSV, every record file the matrix names (earlier attempts "
                       "included) byte for byte in records/, and MANIFEST.sha256, which `sha256sum -c "
                       "MANIFEST.sha256` run in the package checks: a record changed after the fact fails it. The "
                       "package is written whole or not at all, and never over an existing file without --force. "
                       "--format pdf, xlsx, csv, geojson or kml writes that part alone. Closures without "
                       "coordinates are left off the map and named. A job not complete gives a draft, marked so on "
                       "every page, with a warning on standard error."));
    AddOptions(parser);
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    TPackageRequest request;
    request.job = parser.positionalArguments().first();
    request.format = FormatOf(parser);
    request.closure = parser.value(QStringLiteral("closure"));
    request.paper = PaperOf(parser);
    // --out "" is set and yet names nothing, so both tests are needed.
    if (!parser.isSet(QStringLiteral("out")) || parser.value(QStringLiteral("out")).isEmpty())
        throw EUsageError(QStringLiteral("--out: give the folder, .zip or file to write"));
    request.target = parser.value(QStringLiteral("out"));
    request.replace = parser.isSet(QStringLiteral("force"));
    // Said before the archive is read, with what to do about it. A package
    // folder never replaces a file, --force or not (the writer says so).
    const QFileInfo target(request.target);
    // Any single format writes one file whatever the path is called. For a package the ending
    // decides, in either case: "job1.ZIP" is one file, "job1" a folder.
    const bool oneFile = request.format != PackageFormat::Package
        || request.target.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
    // isFile follows links and is false for one whose target is gone, so links are tested
    // separately to keep a dangling one from being overwritten. An existing folder passes this
    // test.
    if (oneFile && !request.replace && (target.isFile() || target.isSymLink()))
        throw EAppError(QStringLiteral("Cannot write %1: it exists (--force replaces it)")
                            .arg(QDir::toNativeSeparators(request.target)));
    request.final = parser.isSet(QStringLiteral("final"));

    const TArchiveSettings settings = JobArchiveSettings();
    // Given the same settings that open the archive below, so the check and the export concern the
    // same archive.
    CheckNothingWaitsForArchive(settings, request.job);
    TArchive archive(settings);
    // One snapshot: the matrix, the ledger and the records agree.
    archive.Connection().BeginSnapshot();
    TArchiveJobSource source(archive.Connection());
    TArchiveRecordBytes records(archive.Connection());
    TPackageOptions options;
    const bool terminal = StandardErrorIsTerminal();
    // Progress is set only when standard error is a terminal; redirected to a file, it would fill
    // the file with passing counts.
    if (terminal)
        options.progress = [](qint64 done, qint64 total, const QString &what) {
            ShowProgressLine(QStringLiteral("%1 (%2 of %3)").arg(what).arg(done).arg(total));
        };
    const TPackageResult result = WriteAsBuilt(source, records, request, options);
    // The empty text ends the progress display before the result is written, so the two do not run
    // together on the screen.
    if (terminal)
        ShowProgressLine({});
    WriteOut(PackageResultText(request, result) + QLatin1Char('\n'));
    // The draft text says what is still open, and an empty one means there is nothing to warn of.
    // The files are written by now, so the warning leaves the exit status at success.
    if (!result.draft.isEmpty())
        PrintError(QStringLiteral("warning: the job %1 is not complete: %2 (give --final to refuse such a job)")
                       .arg(request.job, result.draft));
    return kExitSuccess;
}
