#pragma once
// The job of the jobs benchmark, which the benchmarks of what is built on
// jobs (the splice matrix, the dashboard, the as-built package) measure too:
// 100 closures of 24 trays of 12 slots (28,800 plan rows), two 288-fibre
// cables a closure, and records placed position after position, the later
// ones re-splices of the first.
#include "Archive.h"
#include "JobTypes.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

constexpr int kBenchClosures = 100;
constexpr int kBenchTrays = 24;
constexpr int kBenchSlots = 12;
extern const QString kBenchJob;

// The plan as CSV: slot 12 of every fourth tray is spare, slot 11 of the
// last tray express, every other position a splice of the next fibres.
QByteArray BenchPlanCsv();
// Record i, of about the size a splicer sends; one in fifteen fails.
QByteArray BenchRecord(int i, QRandomGenerator &random);
// Stores `placed` records and places them at the job's splice positions in
// turn; not measured.
void PlaceBenchRecords(TArchive &archive, const TJobDefinition &job, int placed);
// The job made with its limit and plan, then PlaceBenchRecords.
void MakeBenchJob(TArchive &archive, int placed);

// `count` OTDR traces as an instrument saves them (made by our own writer,
// about 50 KB each), written to `folder`: one a fibre of the cables between
// the closures (K2 from C1 to C2, and so on), 1310 nm. Not measured.
QStringList MakeBenchTraces(const QString &folder, int count);
// Imports them into the bench job, as `job trace import` does.
void ImportBenchTraces(TArchive &archive, const QStringList &paths);
// Adds 500 photos of about 5 MB each to the bench job's closures, made in
// `folder`, as `job photo` does.
void AddBenchPhotos(TArchive &archive, const QString &folder);
