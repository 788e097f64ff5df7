#pragma once
// What this PC still holds for the archive when a job is exported: job
// events and records in its local queue (TArchiveQueue), and records that
// runs which ended early saved but never handed on (TArchiveJournal). A
// package read from the archive meanwhile would show those positions as
// planned and still vouch for itself, so the export stops and names them.
#include "ArchiveSettings.h"

#include <QString>

// Throws EAppError naming what waits (the job's placements by position and
// record, the records by file name, the journals' count) and how to send
// it; returns when nothing waits. Reads this PC's files only; the local
// file not made yet holds nothing.
void CheckNothingWaitsForArchive(const TArchiveSettings &settings, const QString &job);
