#pragma once
// The options of a report export, shared by "export" (a folder) and
// "archive export": the format, where it goes, and which rows it holds.
#include "RecordSource.h"

#include <QIODevice>
#include <QString>


class QCommandLineParser;

// --format, --out, --only-failing, --from, --to, --fiber-type.
void AddReportOptions(QCommandLineParser &parser);

// The format asked for; throws EUsageError when it is missing or unknown.
// command names the command in the message ("export").
QString ReportFormatOf(const QCommandLineParser &parser, const QString &command);
// The rows asked for; throws EUsageError naming a date that does not read
// or a range that ends before it starts.
TReportFilter ReportFilterOf(const QCommandLineParser &parser);

// Whether these arguments (the program's, the command's first word at
// `commandAt`) ask for a PDF; anything that does not parse is told about
// later, by the command itself.
bool AsksForPdf(const QStringList &arguments, int commandAt);

// Throws EUsageError when the report would go to a terminal that cannot
// show it (xlsx or pdf without --out); WriteReport checks it too, but a
// command with something slow to open first checks before.
void CheckReportTarget(const QCommandLineParser &parser, const QString &format, const QString &command);

// Writes the report of the source's rows that pass the filter: to the file
// of --out (whole or not at all), else to standard output, which must not
// be a terminal for xlsx or pdf. A failure while writing to standard output
// says so.
void WriteReport(const QCommandLineParser &parser, const QString &format, const QString &command,
                 TRecordSource &source, const TReportFilter &filter);
