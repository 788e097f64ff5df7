#pragma once
// What every command of the command-line tool shares: its exit statuses, the
// usage error, parsing one command's arguments, and the two output streams.
#include "AppError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QCommandLineParser;

enum ExitStatus { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// The command line does not read: an unknown option, a missing or extra
// argument, an option value that is not allowed. Its text names the option
// or argument at fault.
class EUsageError : public EAppError
{
public:
    using EAppError::EAppError;
};

// The program's name as the user types it.
inline const QString kCliName = QStringLiteral("fusionsplicer");

// Parses one command's arguments: the first is the program and the command
// ("fusionsplicer fetch"), the rest its options and positional arguments, of
// which minPositional to maxPositional are allowed. With --help, prints the
// command's help on standard output and returns false. Throws EUsageError.
bool ParseCommand(QCommandLineParser &parser, const QStringList &arguments, int minPositional, int maxPositional);
// --format of a command that writes text or CSV: true for csv, false for
// text (the default). Throws EUsageError for anything else.
bool WantsCsv(const QCommandLineParser &parser);
// The command's help text, with "Usage:" naming the command.
QString CommandHelp(const QCommandLineParser &parser, const QString &commandLine);

// The option's value as a whole number from min to max, or fallback when the
// option is not given. Throws EUsageError naming the option and the range.
int IntOption(const QCommandLineParser &parser, const QString &name, int min, int max, int fallback);

// Standard output takes the commands' results (text as UTF-8, file names as
// the file system's bytes); standard error takes messages. A write that
// fails (a full disk, a closed pipe) is remembered, not thrown: the command
// finishes its work, and FinishOutput tells it.
void WriteOut(const QByteArray &bytes);
void WriteOut(const QString &text);
void FlushOut();
// At a command's end: flushes standard output and, when any of it could not
// be written, says so on standard error and turns a success into a failure.
// Returns the exit status.
int FinishOutput(int status);
// "fusionsplicer: " and the message; a message of several lines is indented
// after its first.
void PrintError(const QString &message);
// A line on standard error as it is.
void PrintNote(const QString &line);
// Replaces the line standard error's cursor stands on (a terminal's
// progress line); an empty text just clears it.
void ShowProgressLine(const QString &text);
bool StandardErrorIsTerminal();
