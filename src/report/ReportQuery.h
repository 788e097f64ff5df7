#pragma once
// Which rows of the records table are shown (TReportFilter) and in what order
// (TReportSort), with the rules every record source follows: numbers sort as
// numbers, the date-time as time, text as text.
#include "RecordPlacements.h"
#include "ReportRow.h"
#include "TFileList.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct TReportFilter
{
    // Found, without regard to case, in the shown file name or fiber type.
    QString text;
    // Rows whose time is within [from, to]; a row without a time is left
    // out as soon as either end is given.
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    // The shown fiber type exactly; empty: any.
    QString fiberType;
    bool onlyFailing = false;
    // Not empty: only records of the days this job placed records on that
    // no job's position holds ("not placed"). A folder's rows are matched
    // against `placements` (none yet: no row); the archive asks its own
    // job_placements by record key.
    QString notPlacedIn;
    TRecordPlacementsPtr placements;

    bool operator==(const TReportFilter &other) const;
    bool operator!=(const TReportFilter &other) const { return !(*this == other); }
};

bool MatchesFilter(const TReportRow &row, const TReportFilter &filter);

struct TReportSort
{
    // A column of ReportColumn, or -1 for the record list's order (file
    // names without regard to case).
    int column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;

    bool operator==(const TReportSort &other) const { return column == other.column && order == other.order; }
    bool operator!=(const TReportSort &other) const { return !(*this == other); }
};

// What a row sorts by in one column. Within a column, numbers (and times)
// come first in their order, then other texts without regard to case, then
// empty cells. In the Result column "Fail" comes first, then "?", then
// "Pass". Rows that tie are ordered by their keys with CompareFileNames, so
// the order is total and pages of it never overlap; descending is the exact
// reverse of ascending.
struct TSortKey
{
    int rank = 0; // 0 number or time, 1 text, 2 empty
    double number = 0;
    // The shown text folded to one case, as UTF-8: its bytes order as the
    // characters do, and compare faster than the text would.
    QByteArray text;
    // Its first eight bytes as one number, most significant first: most
    // comparisons end there, without reaching for the text's bytes.
    quint64 head = 0;
};

TSortKey SortKeyOf(const TReportRow &row, int column);
// < 0, 0 or > 0 as a sorts before, with or after b in ascending order; 0
// for a tie, which the rows' keys then break.
int CompareSortKeys(const TSortKey &a, const TSortKey &b);
// Whether row a comes before row b in the given sort, ties broken.
bool SortsBefore(const TReportRow &a, const TReportRow &b, const TReportSort &sort);

