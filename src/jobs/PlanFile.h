#pragma once
// A splice plan as the office writes it, in a CSV file or an Excel sheet:
// a header row naming the columns closure, tray, slot, cable_a, fibre_a,
// cable_b, fibre_b and, optionally, type (splice, the default, express,
// spare or dead) and distance_m (the closure's distance from its cable's A
// end, for matching OTDR traces), in any order, case, blanks, "_" and "-"
// ignored ("Cable A" and "FIBER_A" do). Every bad row is named with its line and what is
// wrong (its cells quoted shortly); a plan with any is not taken at all.
// Names holding line breaks, control or direction characters are bad.
#include "JobTypes.h"
#include "TableFile.h"

struct TPlanFile
{
    QList<TPlanRow> rows; // in the file's order
    // From the optional distance_m column: each closure's distance in
    // metres where a row gives one (its rows must agree).
    QHash<QString, double> closureDistanceM;
    // "line 7: fibre_a "x" is not a whole number from 1 to 9999": the first
    // kPlanProblemsListed, and how many more there are. A plan with any is
    // not taken.
    QStringList problems;
    qsizetype problemsNotListed = 0;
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
// The plan in a .csv or .xlsx file; throws EAppError naming the file when it
// cannot be read.
TPlanFile ReadPlanFile(const QString &path);
