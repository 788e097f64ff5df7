// fusionsplicer export: the records table's exports of a folder without the
// window.
#include "Commands.h"

#include "CliSupport.h"
#include "RecordFolderOption.h"
#include "ReportExporter.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

void AddOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Writes the records of a folder as a report, as the records table exports them: every record "
                       "file the list would list, in its order, judged Pass, Fail or ? by its own limits. Without "
                       "--out the report goes to standard output."));
    parser.addOptions({
        {QStringLiteral("format"), QStringLiteral("csv, xlsx (Excel) or pdf (the splice report)."),
         QStringLiteral("FORMAT")},
        {QStringLiteral("out"), QStringLiteral("File to write (replaced whole, or not at all)."), QStringLiteral("FILE")},
        {QStringLiteral("only-failing"), QStringLiteral("Only the splices judged Fail.")},
    });
    parser.addPositionalArgument(QStringLiteral("DIR"),
                                 QStringLiteral("Folder of record files (default: the window's record folder)."),
                                 QStringLiteral("[DIR]"));
}

QString FormatOf(const QCommandLineParser &parser)
{
    const QString format = parser.value(QStringLiteral("format"));
    if (!parser.isSet(QStringLiteral("format")))
        throw EUsageError(QStringLiteral("export: --format is missing: give one of %1")
                              .arg(ReportExporterNames().join(QStringLiteral(", "))));
    if (!ReportExporterNames().contains(format))
        throw EUsageError(QStringLiteral("--format: \"%1\" is not one of %2")
                              .arg(format, ReportExporterNames().join(QStringLiteral(", "))));
    return format;
}

} // namespace

bool WantsGuiApplication(const QStringList &arguments)
{
    // Only the export's own options say so; anything that does not parse
    // is told about later, by the command itself.
    if (arguments.value(1) != QLatin1String("export"))
        return false;
    QCommandLineParser parser;
    AddOptions(parser);
    parser.parse(arguments.mid(1));
    return parser.value(QStringLiteral("format")) == QLatin1String("pdf");
}

int RunExport(const QStringList &arguments)
{
    QCommandLineParser parser;
    AddOptions(parser);
    if (!ParseCommand(parser, arguments, 0, 1))
        return kExitSuccess;
    const QString format = FormatOf(parser);
    TReportFilter filter;
    filter.onlyFailing = parser.isSet(QStringLiteral("only-failing"));
    const QStringList given = parser.positionalArguments();
    // Absolute, as the report's title names it.
    const QString dir = given.isEmpty() ? DefaultRecordFolder() : QFileInfo(given.first()).absoluteFilePath();

    if (parser.isSet(QStringLiteral("out"))) {
        ExportFolderToFile(dir, format, filter, parser.value(QStringLiteral("out")));
        return kExitSuccess;
    }
    if (format != QLatin1String("csv") && ::isatty(STDOUT_FILENO))
        throw EUsageError(QStringLiteral("export: a %1 file is not for a terminal: give --out FILE, or send standard "
                                         "output to a file")
                              .arg(format));
    std::fflush(stdout);
    QFile out;
    // Unbuffered: the exporters write in large pieces, and a failed write
    // (a full disk, a closed pipe) says why at once.
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        throw EAppError(QStringLiteral("Cannot write to standard output: %1").arg(out.errorString()));
    try {
        ExportFolder(dir, format, filter, out);
    } catch (const EAppError &error) {
        throw EAppError(QStringLiteral("Cannot write the report to standard output: %1").arg(error.message()));
    }
    return kExitSuccess;
}
