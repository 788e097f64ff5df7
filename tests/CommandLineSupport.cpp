/*
 * Runs the tool as a child process and gathers its exit status and output. RunCli joins the two
 * halves, StartCli and FinishCli, which a test calls separately to act while the tool runs.
 */
#include "CommandLineSupport.h"

#include <cstdio>

QString CliProgram()
{
    return QStringLiteral(FUSIONSPLICER_PATH);
}

void StartCli(QProcess &process, const QStringList &arguments, const QProcessEnvironment &extra, const QString &program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A variable given here replaces the inherited one of the same name.
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    process.waitForStarted(5000);
}

CliResult FinishCli(QProcess &process, int timeoutMs)
{
    CliResult result;
    const bool ended = process.waitForFinished(timeoutMs);
    if (!ended) {
        // What a killed run wrote before its end is still collected below.
        process.kill();
        process.waitForFinished(3000);
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    if (!result.err.isEmpty())
        std::fprintf(stderr, "[%s] %s", qPrintable(process.arguments().value(0)), result.err.constData());
    // A killed or crashed run keeps the status -1.
    if (ended && process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    return result;
}

CliResult RunCli(const QStringList &arguments, const QProcessEnvironment &extra, const QString &program)
{
    QProcess process;
    StartCli(process, arguments, extra, program);
    return FinishCli(process);
}
