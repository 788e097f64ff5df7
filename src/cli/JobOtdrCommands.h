#pragma once
// The job sub-commands for OTDR traces: importing and listing a job's
// traces, tying them by hand, the closures' distances, the job's OTDR limit
// and the measured loss of each splice.
#include <QStringList>

#include <optional>

class QCommandLineParser;

// job otdr NAME FILE.sor... [--cable C] [--fibre N] [--direction a-b|b-a]
int RunJobOtdr(const QStringList &arguments);
// job traces NAME
int RunJobTraces(const QStringList &arguments);
// job trace-retire NAME TRACE-ID|FILE [--reason TEXT]
int RunJobTraceRetire(const QStringList &arguments);
// job otdr-status NAME [--closure C] [--format text|csv]
int RunJobOtdrStatus(const QStringList &arguments);

// "job new"'s --otdr-limit: the option, and the value given (none when not).
void AddOtdrLimitOption(QCommandLineParser &parser);
std::optional<double> OtdrLimitOption(const QCommandLineParser &parser);

// What "job status" adds after its positions: the OTDR figures of the
// positions shown that the job's traces measure; empty when none.
class TArchiveConnection;
struct TPositionState;
QString JobStatusOtdrLines(TArchiveConnection &connection, const QString &job, const QList<TPositionState> &shown);
