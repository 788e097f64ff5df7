// fusionsplicer list and show: the record list and View without the window.
#include "Commands.h"

#include "ByteFiles.h"
#include "CdtInfo.h"
#include "CliSupport.h"
#include "RecordFiles.h"
#include "RecordFolderOption.h"
#include "TFileList.h"
#include "UAddrDef.h"

#include <QCommandLineParser>

// Prints rows in the order ReadDirectory returns them; there is no sorting here, so a change of
// order belongs there.
int RunList(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the record files of a folder as the window's list shows them: one line per file, its "
                       "name and date-time separated by a tab, in the list's order."));
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Folder to list (default: the window's record folder)."),
                                 QStringLiteral("[DIR]"));
    if (!ParseCommand(parser, arguments, 0, 1))
        return kExitSuccess;
    const QStringList given = parser.positionalArguments();
    // Without DIR the default folder is used, and asking for it also makes it when it is missing.
    // A folder given by the user is passed on as typed and is not made here.
    const QString dir = given.isEmpty() ? DefaultRecordFolder() : given.first();
    for (const QByteArray &name : TFileList::ReadDirectory(dir)) {
        // The row is worked out from the file name alone; this loop opens no record file.
        const TRecRow row = RecRowFor(name);
        WriteOut(ShowText(row.file) + QLatin1Char('\t') + ShowText(row.dateTime) + QLatin1Char('\n'));
    }
    return kExitSuccess;
}

// The text is put together in full and written once, so a failure to read leaves standard output
// empty.
int RunShow(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows a record file as View does in the window: its name, date-time and 24 parameters, one "
                       "key=value line each, in the window's order (a key missing from the file shows empty)."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Record file."));
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const TCdtInfo record = ParseRecordText(ReadWholeFile(NativePath(parser.positionalArguments().first())));
    QString text = QStringLiteral("Name=") + ShowText(record.Name) + QStringLiteral("\nDateTime=")
        + ShowText(record.DateTime) + QLatin1Char('\n');
    // The table sets both the order and the choice of lines. Nothing is put between key and value,
    // so each key must bring its own "=", as "Name=" does above. A parameter with an empty value
    // still gets its line.
    for (const TCdtParam &param : CdtParams)
        text += QLatin1String(param.key) + ShowText(record.*param.member) + QLatin1Char('\n');
    WriteOut(text);
    return kExitSuccess;
}
