// fusionsplicer ports: which serial devices this machine has, to find the
// splicer's.
#include "Commands.h"

#include "CliSupport.h"

#include <QCommandLineParser>
#include <QSerialPortInfo>

// Prints what Qt reports about the ports, without opening any of them. Having no ports is a
// success too, with nothing on standard output.
int RunPorts(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the serial ports of this machine: one line per port, its device, description and USB "
                       "vendor:product ids (\"-\" when it has none), separated by tabs."));
    if (!ParseCommand(parser, arguments, 0, 0))
        return kExitSuccess;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    // The note is for a person at a terminal only; a script sees just the empty list.
    if (ports.isEmpty() && StandardErrorIsTerminal())
        PrintNote(QStringLiteral("No serial ports found"));
    for (const QSerialPortInfo &port : ports) {
        // Both ids must be present, else the column is a dash. Each is padded to four hex digits:
        // vendor 0x403 and product 0x60 give "0403:0060".
        const QString ids = port.hasVendorIdentifier() && port.hasProductIdentifier()
            ? QStringLiteral("%1:%2").arg(port.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                  .arg(port.productIdentifier(), 4, 16, QLatin1Char('0'))
            : QStringLiteral("-");
        // The dash keeps the column from being empty, so each line shows three values.
        const QString description = port.description().isEmpty() ? QStringLiteral("-") : port.description();
        WriteOut(port.systemLocation() + QLatin1Char('\t') + description + QLatin1Char('\t') + ids + QLatin1Char('\n'));
    }
    return kExitSuccess;
}
