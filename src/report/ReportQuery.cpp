/*
 * Decides which rows pass a filter and how two rows compare. SortKeyOf reduces a row's cell to a
 * rank with a number or a folded text, CompareSortKeys compares two such keys, and SortsBefore
 * adds the tie-break by file name and the direction. A sort key owns its bytes, so it can be kept
 * after the row is gone.
 */
#include "ReportQuery.h"

#include <algorithm>
#include <cstring>

bool TReportFilter::operator==(const TReportFilter &other) const
{
    // The placements count only while notPlacedIn is set, since MatchesFilter does not look at
    // them otherwise.
    return text == other.text && from == other.from && to == other.to && fiberType == other.fiberType
        && onlyFailing == other.onlyFailing && notPlacedIn == other.notPlacedIn
        && (notPlacedIn.isEmpty() || placements == other.placements);
}

bool MatchesFilter(const TReportRow &row, const TReportFilter &filter)
{
    if (filter.onlyFailing && row.Result() != SpliceResult::Fail)
        return false;
    if (!filter.notPlacedIn.isEmpty() && !(filter.placements && filter.placements->NotPlaced(row, filter.notPlacedIn)))
        return false;
    if (filter.from || filter.to) {
        const qint64 time = row.TimeMs();
        // kNoTime is the lowest qint64, so without this test a row without a time would pass a
        // filter that has only a `to`.
        if (time == TReportRow::kNoTime)
            return false;
        if (filter.from && time < filter.from->toMSecsSinceEpoch())
            return false;
        if (filter.to && time > filter.to->toMSecsSinceEpoch())
            return false;
    }
    static const int fiberColumn = ColumnOf(&TCdtInfo::FiberType);
    if (!filter.fiberType.isEmpty() && row.Text(fiberColumn) != filter.fiberType)
        return false;
    if (!filter.text.isEmpty() && !row.Text(ReportColumn::File).contains(filter.text, Qt::CaseInsensitive)
        && !row.Text(fiberColumn).contains(filter.text, Qt::CaseInsensitive))
        return false;
    return true;
}

namespace {

// Plain ASCII (the usual record) is folded byte by byte; anything else goes
// through the text as shown.
template <typename ShownText>
QByteArray FoldedText(QByteArrayView bytes, ShownText shown)
{
    QByteArray folded(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = static_cast<uchar>(bytes[i]);
        // A NUL leaves the fast path too, because the shown text writes it as the two characters
        // "\0". The text is built only here, so plain cells never pay for it.
        if (c >= 0x80 || c == 0)
            return shown().toCaseFolded().toUtf8();
        folded[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    }
    return folded;
}

} // namespace

TSortKey SortKeyOf(const TReportRow &row, int column)
{
    TSortKey key;
    if (column == ReportColumn::Result) {
        // The rank stays 0, so the verdicts compare as plain numbers.
        key.number = row.Result() == SpliceResult::Fail ? 0 : row.Result() == SpliceResult::Unknown ? 1 : 2;
        return key;
    }
    if (column == ReportColumn::DateTime && row.TimeMs() != TReportRow::kNoTime) {
        key.number = static_cast<double>(row.TimeMs());
        return key;
    }
    if (column == ReportColumn::File || column == ReportColumn::DateTime || ReportColumn::IsParam(column)) {
        const QByteArrayView cell = row.CellView(column);
        // A date-time that reads as no time is not tried as a number: it would get rank 0 and mix
        // with the milliseconds of the other rows.
        if (column != ReportColumn::DateTime) {
            if (const std::optional<double> number = ParseReportNumber(cell)) {
                key.number = *number;
                return key;
            }
        }
        key.text = FoldedText(row.CellView(column), [&] { return row.Text(column); });
    } else if (column == ReportColumn::Note) {
        key.text = row.Note().toCaseFolded().toUtf8();
    } else {
        key.rank = 2; // the list's order: every row ties, the key decides
        return key;
    }
    // A cell of blanks alone ranks as empty, and CompareSortKeys ignores the text at that rank, so
    // such cells tie.
    key.rank = key.text.trimmed().isEmpty() ? 2 : 1;
    // Missing bytes count as zero: "ab" gives 0x6162000000000000, below "abc" with
    // 0x6162630000000000. Texts with equal heads are compared whole.
    for (qsizetype i = 0; i < 8; ++i)
        key.head = key.head << 8 | (i < key.text.size() ? static_cast<uchar>(key.text[i]) : 0);
    return key;
}

int CompareSortKeys(const TSortKey &a, const TSortKey &b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    if (a.rank == 0 && a.number != b.number)
        return a.number < b.number ? -1 : 1;
    if (a.rank == 1) {
        if (a.head != b.head)
            return a.head < b.head ? -1 : 1;
        if (a.text != b.text)
            return a.text < b.text ? -1 : 1;
    }
    return 0;
}

bool SortsBefore(const TReportRow &a, const TReportRow &b, const TReportSort &sort)
{
    int order = CompareSortKeys(SortKeyOf(a, sort.column), SortKeyOf(b, sort.column));
    if (order == 0)
        order = CompareFileNames(a.KeyView(), b.KeyView());
    // Both tests are strict, so a row never comes before itself. Negating the ascending answer for
    // descending would break that, and std::sort relies on it.
    return sort.order == Qt::AscendingOrder ? order < 0 : order > 0;
}

