#pragma once
// Reading a job's definition for placing records by it. With a server, each
// one read is kept in this PC's local file, so that a fetch, or the window
// after a restart, places records by the plan while the server is away; the
// placements wait in the local queue with the records.
#include "ArchiveSettings.h"
#include "JobTypes.h"

// The job as the archive of the settings holds it; with a server that
// cannot be reached, the copy this PC kept, and `note` says so (empty
// otherwise). Throws EJobMissing when the archive has no such job, and
// EAppError when it cannot be read and no copy was kept.
TJobDefinition LoadJobDefinition(const TArchiveSettings &settings, const QString &job, QString *note = nullptr);

// The definition as JSON, and back (throws EAppError for bytes that are none).
QByteArray JobDefinitionToJson(const TJobDefinition &job);
TJobDefinition JobDefinitionFromJson(const QByteArray &json);
