/*
 * Declares the options of a report export, turns them into a format and a row filter, and sends
 * the report to a file or to standard output. The functions share the option names below and pass
 * the parser along as their only state. AddReportOptions has to run before parsing, and the others
 * read the parser afterwards. WriteReport takes the format and filter already checked and repeats
 * only the check on the target.
 */
#include "ReportOptions.h"

#include "CliSupport.h"
#include "ReportExporter.h"

#include <QCommandLineParser>
#include <QFile>

#include <unistd.h>

namespace {

// The names without dashes, used both to declare and to look up, so that the two cannot drift
// apart.
const QString kFormat = QStringLiteral("format");
const QString kOut = QStringLiteral("out");
const QString kOnlyFailing = QStringLiteral("only-failing");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kFiberType = QStringLiteral("fiber-type");

// A day as the records table's date filter takes it: the record's own
// date-time is read as written, with no time zone, so the day's bounds are
// too.
std::optional<QDateTime> DayBound(const QCommandLineParser &parser, const QString &name, QTime time)
{
    // No value means no bound on that side, which is different from a date that does not read:
    // that one throws.
    if (!parser.isSet(name))
        return std::nullopt;
    const QString text = parser.value(name);
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid())
        throw EUsageError(QStringLiteral("--%1: \"%2\" is not a date YYYY-MM-DD").arg(name, text));
    // The caller picks the time, and so the end of the day that is meant. Both bounds use UTC so
    // that they compare with each other without any shift for summer time.
    return QDateTime(day, time, Qt::UTC);
}

} // namespace

void AddReportOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {kFormat, QStringLiteral("csv, xlsx (Excel) or pdf (the splice report)."), QStringLiteral("FORMAT")},
        {kOut, QStringLiteral("File to write (replaced whole, or not at all)."), QStringLiteral("FILE")},
        {kOnlyFailing, QStringLiteral("Only the splices judged Fail.")},
        {kFrom, QStringLiteral("Only records of this day or later."), QStringLiteral("YYYY-MM-DD")},
        {kTo, QStringLiteral("Only records of this day or earlier."), QStringLiteral("YYYY-MM-DD")},
        {kFiberType, QStringLiteral("Only records of this fiber type, as shown (SM, say)."), QStringLiteral("TYPE")},
    });
}

QString ReportFormatOf(const QCommandLineParser &parser, const QString &command)
{
    // The names come from the exporters themselves, so the check and both messages follow that
    // list.
    const QString names = ReportExporterNames().join(QStringLiteral(", "));
    if (!parser.isSet(kFormat))
        throw EUsageError(QStringLiteral("%1: --format is missing: give one of %2").arg(command, names));
    const QString format = parser.value(kFormat);
    if (!ReportExporterNames().contains(format))
        throw EUsageError(QStringLiteral("--format: \"%1\" is not one of %2").arg(format, names));
    return format;
}

TReportFilter ReportFilterOf(const QCommandLineParser &parser)
{
    TReportFilter filter;
    filter.onlyFailing = parser.isSet(kOnlyFailing);
    filter.from = DayBound(parser, kFrom, QTime(0, 0));
    filter.to = DayBound(parser, kTo, QTime(23, 59, 59, 999));
    // The same day for both is allowed: it runs from 00:00 to 23:59:59.999, so --to is the later
    // one. The test fails only when --to names an earlier day.
    if (filter.from && filter.to && *filter.to < *filter.from)
        throw EUsageError(QStringLiteral("--to: %1 is before --from %2").arg(parser.value(kTo), parser.value(kFrom)));
    filter.fiberType = parser.value(kFiberType);
    return filter;
}

bool AsksForPdf(const QStringList &arguments, int commandAt)
{
    QCommandLineParser parser;
    AddReportOptions(parser);
    // parse, unlike process, neither prints nor exits on an error. It skips the first entry as the
    // program's name, so the list must start at the command's word: from "export --format pdf" it
    // skips "export" and reads "pdf".
    parser.parse(arguments.mid(commandAt));
    return parser.value(kFormat) == QLatin1String("pdf");
}

void CheckReportTarget(const QCommandLineParser &parser, const QString &format, const QString &command)
{
    // Only standard output can be a terminal here, so --out settles the matter at once; csv is
    // plain text and may be shown.
    if (!parser.isSet(kOut) && format != QLatin1String("csv") && ::isatty(STDOUT_FILENO))
        throw EUsageError(QStringLiteral("%1: a %2 file is not for a terminal: give --out FILE, or send standard "
                                         "output to a file")
                              .arg(command, format));
}

void WriteReport(const QCommandLineParser &parser, const QString &format, const QString &command,
                 TRecordSource &source, const TReportFilter &filter)
{
    CheckReportTarget(parser, format, command);
    if (parser.isSet(kOut)) {
        ExportRecordsToFile(source, format, filter, parser.value(kOut));
        return;
    }
    FlushOut(); // what came before goes first
    // Writes straight to the descriptor. DontCloseHandle leaves standard output open for the rest
    // of the program when this object goes.
    QFile out;
    // Unbuffered: the exporters write in large pieces, and a failed write
    // (a full disk, a closed pipe) says why at once.
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        throw EAppError(QStringLiteral("The report could not be written to standard output: %1").arg(out.errorString()));
    // The message gains where the report was going, which the exporter cannot know from a plain
    // device. The part already written stays written.
    try {
        ExportRecords(source, format, filter, out);
    } catch (const EAppError &error) {
        throw EAppError(QStringLiteral("The report could not be written to standard output: %1").arg(error.message()));
    }
}
