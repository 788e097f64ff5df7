#pragma once
// What an as-built package shows: a job's definition and every position's
// state, read once and shared by the closures' PDFs, the workbook and the
// CSV, so that they all tell the same story.
#include "JobSource.h"
#include "PackageExceptions.h"
#include "LinkReport.h"
#include "SpliceMatrix.h"

#include <QList>
#include <QString>

struct TAsBuiltClosure
{
    QString name;
    QString location;
    QList<TPositionState> states; // in position order
};

struct TAsBuiltJob
{
    TJobDefinition definition;
    QList<TAsBuiltClosure> closures; // by name; closures without positions too
    QList<TPositionState> states;    // all of them, in position order
    TMatrixOtdr otdr;                // what its OTDR traces measured; nothing without traces
    QList<TJobTrace> traces;         // its OTDR traces (not their bytes), for traces/
    TLinkReport links;               // per traced fibre (LinkReport.h)
    QString archive;                 // what it was read from (TJobSource::Where)
    qint64 readAtMs = 0;             // when
    QString limitsSince;             // since when its acceptance limits hold; empty where unknown
    TJobCover cover;                 // customer, reference, plan file, changes of the limits
    // What keeps it from being final, and the line every PDF page of a
    // draft shows ("Draft: 12 positions not done, 1 failing"); empty: final.
    QList<TPackageException> exceptions;
    QString draft;
    QList<TJobPhoto> photos;         // of the closures read, with their thumbnails

    // Technicians of the newest attempts, and the range of the attempts'
    // dates, for a title block.
    static QStringList Technicians(const QList<TPositionState> &states);
    static QStringList Splicers(const QList<TPositionState> &states);
    static QString DateRange(const QList<TPositionState> &states);
};

// "the archive file /x/a.sqlite at 2026-12-17 23:40:12 UTC": what the
// package was read from, and when, for its title blocks.
QString AsBuiltReadFromText(const TAsBuiltJob &job);

// "loss 0.1 dB (since 2024-05-01 10:05, set by anna)": the acceptance
// limits in force, for its title blocks.
QString AsBuiltLimitText(const TAsBuiltJob &job);

// Reads the job (one closure only when `closure` is given); throws
// EAppError when the job has no such closure.
TAsBuiltJob ReadAsBuiltJob(TJobSource &source, const QString &job, const QString &closure = {});
