#pragma once
// A job's OTDR traces in the archive (either back end), written directly
// the way a job's plan is: traces imported with their files' bytes, each
// file once per job however often it is imported; their ties; the closures'
// distances and the job's OTDR limit. On the caller's thread, with the
// caller's connection.
#include "ArchiveConnection.h"
#include "JobTraces.h"

#include <atomic>
#include <functional>

enum class TraceImportOutcome {
    Stored,    // new in the job
    Duplicate, // the job held the same file already
    Failed,    // could not be read; nothing of it stored
};

struct TTraceImported
{
    QString path;
    TraceImportOutcome outcome = TraceImportOutcome::Failed;
    QString error;      // why it failed: the file, the block and the byte offset
    TJobTrace trace;    // what the job holds of it
    QStringList untied; // why a part of its tie is not known
    bool retied = false; // a file held already, tied anew by hand
};

struct TTraceImportOptions
{
    // Put over what each file says (and over what a file held already was
    // tied to).
    THandTie hand;
    // After every file read: the files read and the files in all.
    std::function<void(qint64 done, qint64 total)> progress;
    const std::atomic<bool> *cancel = nullptr; // looked at between files
};

// "3 traces: 2 stored, 1 held already, 0 failed".
QString TraceImportText(const QList<TTraceImported> &imported);

class TJobTraceStore
{
public:
    explicit TJobTraceStore(TArchiveConnection &connection) : m_c(connection) {}

    // Reads each file and stores it, tied by what it says and by `hand`.
    // A file that cannot be read is answered as Failed and the rest go on;
    // files are stored a hundred to a transaction. Throws EJobMissing,
    // EAppError for a hand tie the job cannot take (then nothing was
    // stored), and when the archive cannot be used.
    QList<TTraceImported> Import(const QString &job, const QStringList &paths, const TTraceImportOptions &options = {});
    // Ties a trace of the job anew, as the operator says.
    void SetTie(const QString &job, qint64 traceId, const TTraceTie &tie);
    // Takes a trace out of the reckoning: an event beside it, the trace
    // kept. False when it was retired already (the first reason stays).
    // Throws EAppError when the job holds no such trace.
    bool Retire(const QString &job, qint64 traceId, const QString &reason);
    // A closure's distance from its cable's A end; none forgets it.
    void SetClosureDistance(const QString &job, const QString &closure, std::optional<double> distanceM);
    // Several at once, in one transaction (a plan's distance_m column);
    // closures the job does not have are made.
    void SetClosureDistances(const QString &job, const QHash<QString, double> &distanceM);
    // The largest two-way average a splice may lose; none: no OTDR limit.
    void SetOtdrLimit(const QString &job, std::optional<double> limitDb);
    // What a traced fibre may lose end to end; an empty budget (none set)
    // forgets it. Throws EAppError for a figure that is no number of 0 or
    // more.
    void SetLinkBudget(const QString &job, const TLinkBudget &budget);
    // The limit and closures' distances (none forgets one) as one change:
    // every value is checked before anything is stored, and all is stored
    // in one transaction, or nothing (a closure the job does not have);
    // with the link budget where one is given.
    void SetOtdrMeasuring(const QString &job, std::optional<double> limitDb,
                          const QHash<QString, std::optional<double>> &distanceM,
                          const std::optional<TLinkBudget> &budget = std::nullopt);

private:
    TArchiveConnection &m_c;
};

// Everything about the job's OTDR measurements but the files' bytes.
// Throws EJobMissing.
TJobOtdr ReadJobOtdr(TArchiveConnection &connection, const QString &job);
// A trace's file as imported. Throws EAppError when the job holds no such
// trace.
QByteArray ReadTraceBytes(TArchiveConnection &connection, const QString &job, qint64 traceId);

// The farthest a closure may lie from its cable's A end.
constexpr double kMaxDistanceM = 1e7;
// Throws EAppError for a distance that is no number from 0 to
// kMaxDistanceM, naming it.
double CheckedDistance(double metres);
// A limit or a distance as typed: empty or "none" is none, else a number of
// 0 or more (above 0 when aboveZero). Throws EAppError for anything else,
// "\"0,2\" is neither a number above 0 nor none" (the caller says of what).
std::optional<double> NumberOrNone(const QString &text, bool aboveZero);
