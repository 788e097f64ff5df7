#pragma once
// Where records are placed, as "job place" and "fetch --job" take it: the
// position, and the first fibres for a job without a plan there.
#include "ArchiveSettings.h"
#include "JobPlacer.h"
#include "JobSequence.h"

class QCommandLineParser;

// --closure, --tray, --slot, --cable-a, --fibre-a, --cable-b, --fibre-b,
// --advance, --extra, --resplice, --technician, --splicer; with withJob,
// --job too.
void AddPlacementOptions(QCommandLineParser &parser, bool withJob);

// Where the first record goes, as asked. The position is required, the
// four fibre options all or none. Throws EUsageError naming the option at
// fault.
struct TPlacementRequest
{
    TJobPosition position;
    TFibrePair fibres;
    // The rules asked for; rules.splicer is the one given (a fetch adds its
    // port's, JobSplicerOfPort).
    TPlacingRules rules;
};
TPlacementRequest PlacementRequestOf(const QCommandLineParser &parser, const QString &command);

// The job's definition, what it holds, and where its first record goes (a
// plan's row at the position gives its own fibres). Throws EAppError when
// the job cannot be read, or when the position may not take a record (with
// the option that would allow it); says on standard error when the copy
// kept on this PC is used because the server is away.
struct TFirstPlacement
{
    TJobDefinition job;
    TPlacingState state;
    TPlacementPoint point;
};
TFirstPlacement LoadFirstPlacement(const TArchiveSettings &settings, const QString &job,
                                   const TPlacementRequest &request);

// The archive settings for a job command; throws EAppError when the archive
// is off or its settings cannot be used.
TArchiveSettings JobArchiveSettings();
