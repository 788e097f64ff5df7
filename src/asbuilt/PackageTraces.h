#pragma once
// The job's OTDR traces in the as-built package, each file byte for byte as
// the instrument wrote it, so that the customer can open it in their own
// OTDR software and see what the figures were read from:
//  - traces/<cable>/F007/<cable> F007 A-B 1310nm.sor: each trace that
//    decides (TraceStandings), one per fibre, direction and wavelength;
//  - traces/history/<cable>/F007/<cable> F007 A-B 1310nm 2026-05-01
//    10-00-00 superseded.sor: the ones a later trace superseded, and the
//    ones retired by hand ("retired"), kept so that nothing the job holds is
//    hidden from the one who accepts it;
//  - traces/history/not tied/<its file name>: traces tied to no fibre.
// Read and written one at a time: a job may have 1,000 traces.
#include "JobTraces.h"
#include "PackageRecords.h"
#include "PackageStaging.h"

#include <QList>
#include <QString>

#include <functional>

struct TPackageTrace
{
    qint64 traceId = 0;
    QString packagePath; // relative to the package's root
    bool decides = false; // else in traces/history/
};

// Where each trace goes, in the order given; names are plain file names
// (PackageNames.h), unique in their folder.
QList<TPackageTrace> PackageTraces(const QList<TJobTrace> &traces);

struct TPackageTraceCounts
{
    qint64 deciding = 0;
    qint64 history = 0;
};

// Writes each trace's bytes, read through `reader` one at a time, into the
// staging folder; `written` is called after each. Throws EAppError naming a
// trace that cannot be read.
TPackageTraceCounts WritePackageTraces(TPackageStaging &staging, TRecordBytesReader &reader, const QString &job,
                                       const QList<TJobTrace> &traces, const std::function<void()> &written = {});

// package-info.txt's lines: "traces in effect: 3", "traces in history: 1".
QByteArray PackageTracesInfoText(const TPackageTraceCounts &counts);
