#pragma once
// A job as its readers see it, whichever back end holds it: the status view
// and the command line now, the splice matrix, the dashboard and the
// as-built package later. What a reader needs, in three calls:
//  - Jobs(): every job, by name;
//  - Definition(job): its cables, closures with their trays, the plan and
//    the acceptance limit (throws EJobMissing when there is no such job);
//  - Attempts(job, closure): every record the job's ledger places (in one
//    closure, or in all), each with its judgement by its own limits and the
//    job's; PositionStates (JobLedger.h) makes positions and statuses of
//    them;
//  - Counts(job): the positions of each status per closure, what
//    CountsByClosure makes of every position's state, without reading
//    every attempt (a dashboard asks it often);
//  - Otdr(job): its OTDR traces (without their files), its closures'
//    distances and its OTDR limit, for the matrix and the package's
//    figures; a source without traces answers none;
//  - Ledger(job): its events, oldest first, for a package that proves its
//    matrix; Where(): what the source reads (the archive's file or server),
//    for the package to say. A source without a ledger answers none.
//  - Photos(job, closure): its photos of closures and trays (of one closure,
//    or all) with their thumbnails, for the closures' PDFs; PhotoFile(id, take): a photo's file in chunks,
//    for the package. A source without photos answers none.
// All calls come from the thread the source was made on; errors are
// EAppError.
#include "JobCover.h"
#include "JobLedger.h"
#include "JobPhoto.h"
#include "JobTraces.h"
#include "JobTypes.h"

#include <QList>
#include <QString>

#include <functional>

// An event of a job's ledger, with the database login that stored it
// (the server's session user; empty on SQLite and before it was kept).
struct TLedgerEntry
{
    TJobEvent event;
    QString dbUser;
};

struct TJobListing
{
    QString name;
    TAcceptanceLimit limit;
    qint64 planPositions = 0;
    qint64 closures = 0;
};

class TJobSource
{
public:
    virtual ~TJobSource() = default;

    virtual QList<TJobListing> Jobs() = 0;
    // With onlyClosure, the plan holds that closure's rows only (what its
    // status and the "next slot" rule need); cables and closures are all.
    virtual TJobDefinition Definition(const QString &job, const QString &onlyClosure = {}) = 0;
    virtual QList<TAttempt> Attempts(const TJobDefinition &job, const QString &closure = {}) = 0;
    virtual QList<TClosureCounts> Counts(const QString &job, TStatusCounts *total = nullptr) = 0;
    virtual TJobOtdr Otdr(const QString &job)
    {
        Q_UNUSED(job);
        return {};
    }
    virtual QList<TLedgerEntry> Ledger(const QString &job)
    {
        Q_UNUSED(job);
        return {};
    }
    virtual QList<TJobPhoto> Photos(const QString &job, const QString &closure = {})
    {
        Q_UNUSED(job);
        Q_UNUSED(closure);
        return {};
    }
    virtual void PhotoFile(qint64 photoId, const std::function<void(const QByteArray &chunk)> &take)
    {
        Q_UNUSED(photoId);
        Q_UNUSED(take);
    }
    virtual QString Where() const { return {}; }
    // Since when the job's acceptance limits hold, and who set them
    // (LimitsSinceText); empty where the source does not know.
    virtual QString LimitsSince(const QString &job)
    {
        Q_UNUSED(job);
        return {};
    }
    // The cover sheet's fields (customer, reference, plan file, changes of
    // the limits); none where the source does not know.
    virtual TJobCover Cover(const QString &job)
    {
        Q_UNUSED(job);
        return {};
    }
};

// The positions of a job (or of one closure) with their attempts and
// statuses, read through the source.
QList<TPositionState> ReadPositions(TJobSource &source, const QString &job, const QString &closure = {},
                                    TJobDefinition *definition = nullptr);
