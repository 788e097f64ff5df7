#pragma once
// A splice plan as the office writes it, in a CSV file or an Excel sheet:
// a header row naming the columns closure, tray, slot, cable_a, fibre_a,
// cable_b, fibre_b and, optionally, type (splice, the default, express,
// spare or dead) and distance_m (the closure's distance from its cable's A
// end, for matching OTDR traces), in any order, case, blanks, "_" and "-"
// ignored ("Cable A" and "FIBER_A" do). Every bad row is named with its line and what is
// wrong (its cells quoted shortly); a plan with any is not taken at all.
// Names holding line breaks, control or direction characters are bad.
// A fibre of a cable is spliced once at each end of its run: at two
// positions of one closure it is a fault, named with both lines; in two
// closures it is not. A workbook may hold sheets "cables" and "closures"
// (JobDescriptions.h) beside the plan, its first other sheet; a cable's
// fibre count given there (or in the archive, CheckPlanFibreCounts) bounds
// the fibres the plan may name. A column of another name is named in a
// warning and ignored.
#include "JobCover.h"
#include "JobDescriptions.h"
#include "JobTypes.h"
#include "TableFile.h"

struct TPlanFile
{
    QList<TPlanRow> rows; // in the file's order
    QList<int> lines;     // each row's line, in the same order
    // The workbook's "cables" and "closures" sheets, when it has them.
    QList<TCableChange> cables;
    QList<TClosureChange> closures;
    // Columns not known, "line 1: the column "Remarks" is none of ...:
    // ignored" (of the sheets too, named).
    QStringList warnings;
    // From the optional distance_m column: each closure's distance in
    // metres where a row gives one (its rows must agree).
    QHash<QString, double> closureDistanceM;
    // "line 7: fibre_a "x" is not a whole number from 1 to 9999": the first
    // kPlanProblemsListed, and how many more there are. A plan with any is
    // not taken.
    QStringList problems;
    qsizetype problemsNotListed = 0;
    // The file read (ReadPlanFile), kept with the job when it is imported.
    TPlanSource source;
};

constexpr int kPlanProblemsListed = 20;

// The problems listed, and "... and 1234 more" after them when there are.
QStringList PlanProblemLines(const TPlanFile &plan);
// How many problems the plan has in all.
qsizetype PlanProblemCount(const TPlanFile &plan);

// The longest name a closure or cable may have: it is part of the
// archive's keys.
constexpr int kMaxJobNameLength = 200;
constexpr int kMaxPlanNumber = 9999;

// The plan in a table: the first row that is not empty is the header.
TPlanFile ParsePlanTable(const QList<TTableRow> &table);
// Adds a problem for each row naming a fibre beyond its cable's count
// (cables by name; cables not there have no known count).
void CheckPlanFibreCounts(TPlanFile &plan, const QHash<QString, int> &fibreCounts);
// The fibre counts the plan's own cables sheet gives.
QHash<QString, int> PlanFibreCounts(const TPlanFile &plan);

// The plan in a .csv or .xlsx file (with its cables and closures sheets); throws EAppError naming the file when it
// cannot be read.
TPlanFile ReadPlanFile(const QString &path);
