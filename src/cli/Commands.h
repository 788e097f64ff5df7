#pragma once
// The commands of the command-line tool. Each takes its own arguments (the
// first is "fusionsplicer <command>") and returns the exit status; a usage
// error or a failure is thrown (EUsageError, EAppError).
#include <QStringList>

struct TCliCommand
{
    const char *name;
    const char *arguments; // as shown in the command list
    const char *summary;
    int (*run)(const QStringList &arguments);
};

int RunFetch(const QStringList &arguments);
int RunList(const QStringList &arguments);
int RunShow(const QStringList &arguments);
int RunExport(const QStringList &arguments);
int RunPorts(const QStringList &arguments);
// "archive import|export|status", each with its own options.
int RunArchive(const QStringList &arguments);
// "otdr show|set": OTDR traces (SOR files).
int RunOtdr(const QStringList &arguments);
// "job new|plan|place|unplace|status|list": splicing jobs in the archive.
int RunJob(const QStringList &arguments);
// "package verify": as-built packages, without the archive.
int RunPackage(const QStringList &arguments);

// The commands in the order the help lists them.
const QList<TCliCommand> &CliCommands();

// Runs the command line (the program's arguments, the program first) and
// returns the exit status; everything it prints is already out.
int RunCommandLine(const QStringList &arguments);

// Whether the command line asks for a PDF, which needs a GUI application to
// draw; decided before the application is made.
bool WantsGuiApplication(const QStringList &arguments);
