// libFuzzer target: the plan readers (a CSV file, or an .xlsx workbook when
// the bytes start as a zip does) and the plan parsed from their table, on
// arbitrary bytes, seeded with the small plans of fuzz/corpus-plan. Aborts
// as soon as something that must always hold does not:
//  - a file is read or refused with an EAppError, never anything else, and
//    never with an allocation its size does not justify (the sanitizers and
//    libFuzzer's -malloc_limit_mb watch those);
//  - what is read lies inside a spreadsheet's bounds;
//  - errors stay short (a cell is quoted, never written out whole) and a
//    plan lists at most kPlanProblemsListed problems.
#include "AppError.h"
#include "PlanFile.h"
#include "TableFile.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Broken(const char *what)
{
    std::fprintf(stderr, "fuzz_plan: %s\n", what);
    std::abort();
}

// Long enough for a file's name and a quoted cell, far shorter than a cell.
constexpr qsizetype kLongestMessage = 1000;

void CheckTable(const QList<TTableRow> &table)
{
    for (const TTableRow &row : table) {
        if (row.line < 1 || row.line > kMaxTableRows)
            Broken("a row beyond the sheet's bounds");
        if (row.cells.size() > kMaxTableColumns)
            Broken("a row beyond column XFD");
        for (const QString &cell : row.cells)
            if (cell.size() > kMaxCellChars)
                Broken("a cell longer than a spreadsheet's cell");
    }
    const TPlanFile plan = ParsePlanTable(table);
    if (plan.problems.size() > kPlanProblemsListed)
        Broken("more problems listed than the list's bound");
    for (const QString &problem : PlanProblemLines(plan))
        if (problem.size() > kLongestMessage)
            Broken("a problem that quotes too much");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        if (bytes.startsWith("PK"))
            CheckTable(ReadXlsxTable(bytes, QStringLiteral("fuzz.xlsx")));
        else
            CheckTable(ReadCsvTable(bytes));
    } catch (const EAppError &error) {
        if (error.message().size() > kLongestMessage)
            Broken("an error that quotes too much");
    }
    return 0;
}
