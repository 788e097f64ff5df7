// fusionsplicer export: the records table's exports of a folder without the
// window.
#include "Commands.h"

#include "CliSupport.h"
#include "FolderRecordSource.h"
#include "JobExportCommand.h"
#include "RecordFolderOption.h"
#include "ReportExporter.h"
#include "ReportOptions.h"

#include <QCommandLineParser>
#include <QFileInfo>

bool WantsGuiApplication(const QStringList &arguments)
{
    const QString command = arguments.value(1);
    // The web view's downloads include the closures' PDFs.
    if (command == QLatin1String("serve"))
        return true;
    if (command == QLatin1String("export"))
        return AsksForPdf(arguments, 1);
    if (command == QLatin1String("archive") && arguments.value(2) == QLatin1String("export"))
        return AsksForPdf(arguments, 2);
    return JobExportWantsGui(arguments);
}

int RunExport(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the records of a folder as a report, as the records table exports them: every record "
                       "file the list would list, in its order, judged Pass, Fail or ? by its own limits. Without "
                       "--out the report goes to standard output."));
    AddReportOptions(parser);
    parser.addPositionalArgument(QStringLiteral("DIR"),
                                 QStringLiteral("Folder of record files (default: the window's record folder)."),
                                 QStringLiteral("[DIR]"));
    if (!ParseCommand(parser, arguments, 0, 1))
        return kExitSuccess;
    const QString command = QStringLiteral("export");
    const QString format = ReportFormatOf(parser, command);
    const TReportFilter filter = ReportFilterOf(parser);
    const QStringList given = parser.positionalArguments();
    // Absolute, as the report's title names it.
    const QString dir = given.isEmpty() ? DefaultRecordFolder() : QFileInfo(given.first()).absoluteFilePath();
    CheckReportTarget(parser, format, command);
    // Read before anything is written, so a folder that cannot be read is
    // told as that, not as a failure to write the report.
    TFolderRecordSource source;
    source.LoadDirectory(dir);
    WriteReport(parser, format, command, source, filter);
    return kExitSuccess;
}
