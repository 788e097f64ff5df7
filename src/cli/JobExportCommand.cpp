#include "JobExportCommand.h"

#include "Archive.h"
#include "ArchiveJobSource.h"
#include "CliSupport.h"
#include "JobPlacementOptions.h"
#include "PackageWaiting.h"
#include "PackageWriter.h"

#include <QCommandLineParser>

namespace {

void AddOptions(QCommandLineParser &parser)
{
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOptions(
        {{QStringLiteral("format"),
          QStringLiteral("package (the default): a folder, or a .zip when PATH ends so, holding a PDF per closure, "
                         "splice-matrix.xlsx, splice-matrix.csv, records/ and MANIFEST.sha256; pdf: the closures' "
                         "splice matrices in one PDF; xlsx: the workbook; csv: the CSV of job status."),
          QStringLiteral("package|pdf|xlsx|csv")},
         {QStringLiteral("out"), QStringLiteral("Where to write it (a folder, a .zip or a file)."), QStringLiteral("PATH")},
         {QStringLiteral("closure"), QStringLiteral("One closure only."), QStringLiteral("C")},
         {QStringLiteral("paper"),
          QStringLiteral("The PDFs' paper, landscape: a4, or a3 for more room; without it, the settings file's "
                         "[AsBuilt] Paper, else a4."),
          QStringLiteral("a4|a3")}});
}

PackageFormat FormatOf(const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("format")))
        return PackageFormat::Package;
    const QString text = parser.value(QStringLiteral("format"));
    if (const std::optional<PackageFormat> format = PackageFormatOf(text))
        return *format;
    throw EUsageError(QStringLiteral("--format: \"%1\" is none of package, pdf, xlsx, csv").arg(text));
}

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

bool JobExportWantsGui(const QStringList &arguments)
{
    if (arguments.value(1) != QLatin1String("job") || arguments.value(2) != QLatin1String("export"))
        return false;
    QCommandLineParser parser;
    AddOptions(parser);
    parser.parse(arguments.mid(2));
    const QString format = parser.value(QStringLiteral("format"));
    return format != QLatin1String("xlsx") && format != QLatin1String("csv");
}

int RunJobExport(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the job's as-built package, what the customer accepts the job on: for each closure a "
                       "PDF of its splice matrix (title block, each tray as a table with the fibre colours, loss, "
                       "verdict and attempts, a summary and a block to sign), the matrix as an Excel workbook (a sheet "
                       "per closure and a Summary) and as CSV, every record file the matrix names (earlier attempts "
                       "included) byte for byte in records/, and MANIFEST.sha256, which `sha256sum -c "
                       "MANIFEST.sha256` run in the package checks: a record changed after the fact fails it. The "
                       "package is written whole or not at all. --format pdf, xlsx or csv writes that part alone."));
    AddOptions(parser);
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    TPackageRequest request;
    request.job = parser.positionalArguments().first();
    request.format = FormatOf(parser);
    request.closure = parser.value(QStringLiteral("closure"));
    request.paper = PaperOf(parser);
    if (!parser.isSet(QStringLiteral("out")) || parser.value(QStringLiteral("out")).isEmpty())
        throw EUsageError(QStringLiteral("--out: give the folder, .zip or file to write"));
    request.target = parser.value(QStringLiteral("out"));

    const TArchiveSettings settings = JobArchiveSettings();
    CheckNothingWaitsForArchive(settings, request.job);
    TArchive archive(settings);
    // One snapshot: the matrix, the ledger and the records agree.
    archive.Connection().BeginSnapshot();
    TArchiveJobSource source(archive.Connection());
    TArchiveRecordBytes records(archive.Connection());
    TPackageOptions options;
    const bool terminal = StandardErrorIsTerminal();
    if (terminal)
        options.progress = [](qint64 done, qint64 total, const QString &what) {
            ShowProgressLine(QStringLiteral("%1 (%2 of %3)").arg(what).arg(done).arg(total));
        };
    const TPackageResult result = WriteAsBuilt(source, records, request, options);
    if (terminal)
        ShowProgressLine({});
    WriteOut(PackageResultText(request, result) + QLatin1Char('\n'));
    return kExitSuccess;
}
