/*
 * Parses one command's arguments and carries its output, results on standard output and messages
 * on standard error. Mistakes in the arguments are thrown as EUsageError for the caller to report.
 * Output errors are not thrown: the first one is kept in a variable shared by WriteOut, FlushOut
 * and FinishOutput, and later writes are dropped. FinishOutput has to come last, since it is what
 * turns a remembered error into a message and a failing status.
 */
#include "CliSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

bool ParseCommand(QCommandLineParser &parser, const QStringList &arguments, int minPositional, int maxPositional)
{
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(arguments))
        throw EUsageError(parser.errorText());
    // Looked at before the arguments are counted, so --help works without the ones the command
    // requires.
    if (parser.isSet(help)) {
        WriteOut(CommandHelp(parser, arguments.value(0)));
        return false;
    }
    const qsizetype given = parser.positionalArguments().size();
    // The last word of the command line: "fusionsplicer archive import" gives "import".
    const QString command = arguments.value(0).section(QLatin1Char(' '), -1);
    if (given < minPositional)
        throw EUsageError(QStringLiteral("%1: an argument is missing").arg(command));
    // The first argument too many stands at index maxPositional: with 1 allowed and 2 given, it is
    // the one at index 1.
    if (given > maxPositional)
        throw EUsageError(QStringLiteral("%1: unexpected argument \"%2\"")
                              .arg(command, parser.positionalArguments().value(maxPositional)));
    return true;
}

QString CommandHelp(const QCommandLineParser &parser, const QString &commandLine)
{
    // The parser names the program by the path it was started with, and
    // knows nothing of commands.
    QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString usage = text.left(lineEnd);
    const QString program = QCoreApplication::arguments().value(0);
    // Searched for in the first line only; that line begins the text, so the position holds for
    // both.
    const qsizetype at = usage.indexOf(program);
    if (!program.isEmpty() && at >= 0)
        text.replace(at, program.size(), commandLine);
    return text;
}

int IntOption(const QCommandLineParser &parser, const QString &name, int min, int max, int fallback)
{
    if (!parser.isSet(name))
        return fallback;
    const QString text = parser.value(name);
    bool ok = false;
    // Base 10 is fixed: "010" is 10, and "0x10" is refused.
    const int value = text.toInt(&ok, 10);
    if (!ok || value < min || value > max)
        throw EUsageError(QStringLiteral("--%1: \"%2\" is not a whole number from %3 to %4")
                              .arg(name, text)
                              .arg(min)
                              .arg(max));
    return value;
}

namespace {

// The first reason standard output refused bytes (errno); 0 while it takes
// them. From then on nothing more is sent there: a command goes on with its
// work (a fetch keeps saving and archiving records) and says so at its end.
int g_outputError = 0;

void NoteOutputError()
{
    // Only the first reason is kept. EIO stands in when errno was not set, because 0 here means
    // that nothing failed.
    if (g_outputError == 0)
        g_outputError = errno != 0 ? errno : EIO;
}

} // namespace

void WriteOut(const QByteArray &bytes)
{
    if (g_outputError != 0)
        return;
    // Cleared first, so that an older error is not taken for this write's.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) != static_cast<size_t>(bytes.size()))
        NoteOutputError();
}

void WriteOut(const QString &text)
{
    WriteOut(text.toUtf8());
}

void FlushOut()
{
    if (g_outputError != 0)
        return;
    errno = 0;
    if (std::fflush(stdout) != 0)
        NoteOutputError();
}

// Flushes first, because buffered bytes may fail only now. A status that is already a failure is
// kept: 2 stays 2, while 0 becomes 1.
int FinishOutput(int status)
{
    FlushOut();
    if (g_outputError == 0)
        return status;
    PrintError(QStringLiteral("Standard output could not be written: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(g_outputError))));
    return status == kExitSuccess ? kExitFailure : status;
}

void PrintError(const QString &message)
{
    QString text = kCliName + QStringLiteral(": ") + message;
    text.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
    PrintNote(text);
}

namespace {

void WriteError(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void PrintNote(const QString &line)
{
    WriteError(line.toUtf8() + '\n');
}

void ShowProgressLine(const QString &text)
{
    // Back to the line's start, and the rest of it erased.
    WriteError("\r\x1b[K" + text.toUtf8());
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

bool WantsCsv(const QCommandLineParser &parser)
{
    const QString format = parser.isSet(QStringLiteral("format")) ? parser.value(QStringLiteral("format"))
                                                                   : QStringLiteral("text");
    if (format != QLatin1String("text") && format != QLatin1String("csv"))
        throw EUsageError(QStringLiteral("--format: \"%1\" is neither text nor csv").arg(format));
    return format == QLatin1String("csv");
}
