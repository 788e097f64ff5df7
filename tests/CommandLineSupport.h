#pragma once
// Runs the command-line tool as a real process: its exit status and what it
// wrote on each stream.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct CliResult
{
    int status = -1; // -1: it did not end normally in time
    QByteArray out;
    QByteArray err;
};

// The tool as built.
QString CliProgram();

// Starts the tool (or the program given) with the arguments, in this
// process's environment plus the variables given (the settings file of an
// IsolatedHome is seen).
void StartCli(QProcess &process, const QStringList &arguments, const QProcessEnvironment &extra = {},
              const QString &program = CliProgram());
// Waits for a started run to end and collects it. What it wrote on standard
// error is passed on to this test's, so a sanitizer's report fails the test.
CliResult FinishCli(QProcess &process, int timeoutMs = 30000);
// Both at once.
CliResult RunCli(const QStringList &arguments, const QProcessEnvironment &extra = {},
                 const QString &program = CliProgram());
