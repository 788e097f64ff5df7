#pragma once
// What a job holds when placing starts, read once from the archive so that
// the placer decides without waiting on a database: which records this job
// and the other jobs hold, and the status of every position that holds a
// record. The placer keeps it up to date in memory as it places.
//
// While the server is away, the copy kept on this PC with the job's
// definition stands in (this job's records and positions, as last read or
// placed from here), with the placements this PC still has queued for the
// server laid over it: what other PCs placed since is not known then, nor
// the other jobs' records; the archive itself refuses a record that
// another job holds (StoreJobEvents).
#include "ArchiveSettings.h"
#include "JobLedger.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class TArchiveConnection;

// A record this job holds: where, and who placed it with which splicer (a
// move keeps them).
struct THeldRecord
{
    TJobPosition position;
    QString technician;
    QString splicer;
};

struct TPlacingState
{
    QHash<QByteArray, THeldRecord> held;   // record key -> where this job holds it
    QHash<QByteArray, QString> otherJobs;  // record key -> the other job that holds it
    // The status of the positions holding a record (pass, fail, unknown);
    // a position not named holds nothing.
    QHash<TJobPosition, PositionStatus> status;

    PositionStatus StatusAt(const TJobPosition &position) const
    {
        return status.value(position, PositionStatus::Planned);
    }
    // Planned, fail and unknown positions still need a splice.
    bool NeedsSplice(const TJobPosition &position) const { return StatusAt(position) != PositionStatus::Pass; }

    QByteArray ToJson() const;
    static TPlacingState FromJson(const QByteArray &json);
};

// Keeps `state` on this PC as what the job holds (with a server only):
// placing ends with what it placed known, for placing while the server is
// away.
void KeepPlacingState(const TArchiveSettings &settings, const QString &job, const TPlacingState &state);

// From the archive, through the caller's connection.
TPlacingState ReadPlacingState(TArchiveConnection &connection, const QString &job);

// From the archive of the settings; with a server that cannot be reached,
// the copy kept on this PC with the placements still queued here laid over
// it, and `note` says so (empty otherwise). Never throws for a server that
// is away: an empty state then, said in `note`. Without tryServer (the
// server was just found away), the copy straight away.
TPlacingState LoadPlacingState(const TArchiveSettings &settings, const QString &job, QString *note = nullptr,
                               bool tryServer = true);
