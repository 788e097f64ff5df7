/*
 * Writes the job's link report to a worksheet through libxlsxwriter, one row per figure.
 * AddLinksSheet adds the sheet when there are traces, and TLinksSheet fills it: titles first, then
 * for each link the figures of its splices, followed by its ends. start() moves on to a new row
 * and the cell helpers write to whatever row is current, so it has to come before a row's other
 * cells. Formats are kept in pairs, plain and failing, picked by the row's verdict.
 */
#include "AsBuiltLinksSheet.h"

#include "AppError.h"
#include "SpliceJudgement.h"
#include "XlsxFormats.h"

#include <QDir>

#include <array>

namespace {

// The values are the sheet's column numbers, counted from 0. kTitles and kWidths are indexed by
// them, so a new column needs an entry at the same place in both.
enum Column { Cable, Fibre, Kind, Closure, Tray, Slot, FromA, Wavelength, AToB, BToA, Average, Budget, Verdict, ColumnCount };
constexpr std::array<const char *, ColumnCount> kTitles{
    "Cable", "Fibre", "Splice or end to end", "Closure", "Tray", "Slot", "From A / length (m)", "Wavelength (nm)",
    "A to B (dB)", "B to A (dB)", "Average (dB)", "Budget (dB)", "Verdict"};
// In the spreadsheet's own unit, roughly the width of one character.
constexpr std::array<double, ColumnCount> kWidths{10, 7, 20, 14, 6, 6, 18, 16, 12, 12, 13, 12, 20};

class TLinksSheet
{
public:
    TLinksSheet(lxw_workbook *book, lxw_worksheet *sheet, const QString &path) : m_sheet(sheet), m_path(path)
    {
        m_header = AddCommonFormats(book).header;
        // Index 0 is the plain format and 1 the failing one, so a bool picks the right one. The
        // workbook owns the formats and frees them when it is closed.
        for (int fail = 0; fail < 2; ++fail) {
            m_text[fail] = workbook_add_format(book);
            m_loss[fail] = workbook_add_format(book);
            format_set_num_format(m_loss[fail], "0.000");
            m_metres[fail] = workbook_add_format(book);
            format_set_num_format(m_metres[fail], "0");
        }
        for (lxw_format *f : {m_text[1], m_loss[1], m_metres[1]}) {
            format_set_bg_color(f, kFailRowRgb);
            format_set_font_color(f, kFailTextRgb);
            format_set_bold(f);
        }
    }

    void Write(const TLinkReport &report)
    {
        for (int c = 0; c < ColumnCount; ++c) {
            check(worksheet_set_column(m_sheet, c, c, kWidths[static_cast<size_t>(c)], nullptr));
            check(worksheet_write_string(m_sheet, 0, c, kTitles[static_cast<size_t>(c)], m_header));
        }
        for (const TLink &link : report.links) {
            for (const TLinkSplice &splice : link.splices)
                for (const TPositionOtdr &figure : splice.figures)
                    spliceRow(link, splice, figure);
            for (const TLinkEnd &end : link.ends)
                endRow(link, end);
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
        // Set after the rows, when m_row is the last one written: three rows of figures give the
        // range 0 to 3, titles included.
        check(worksheet_autofilter(m_sheet, 0, 0, m_row, ColumnCount - 1));
        worksheet_set_landscape(m_sheet);
        // One page wide; 0 leaves the number of pages downwards open.
        worksheet_fit_to_pages(m_sheet, 1, 0);
        check(worksheet_repeat_rows(m_sheet, 0, 0));
    }

private:
    // The library reports failure by its return value, so calls that return one go through here to
    // stop the export with the file's name.
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR)
            throw EAppError(QStringLiteral("Cannot write the sheet \"%1\" of %2: %3")
                                .arg(kLinksSheet, QDir::toNativeSeparators(m_path), QString::fromUtf8(lxw_strerror(error))));
    }

    void text(int column, const QString &value, bool fail)
    {
        // The UTF-8 copy is a temporary that lives until the end of this statement, which covers
        // the call.
        check(worksheet_write_string(m_sheet, m_row, column, value.toUtf8().constData(), m_text[fail]));
    }
    // A missing value becomes a blank cell and not 0, which would falsify an average over the
    // column. The blank still takes a format, so a failing row's tint has no holes.
    void number(int column, std::optional<double> value, lxw_format *const (&format)[2], bool fail)
    {
        if (value)
            check(worksheet_write_number(m_sheet, m_row, column, *value, format[fail]));
        else
            check(worksheet_write_blank(m_sheet, m_row, column, m_text[fail]));
    }

    void start(const TLink &link, const QString &kind, bool fail)
    {
        // Raised before writing, since m_row starts on the titles' row 0: the first figure lands
        // in row 1.
        ++m_row;
        text(Cable, link.cable, fail);
        check(worksheet_write_number(m_sheet, m_row, Fibre, link.fibre, m_metres[fail]));
        text(Kind, kind, fail);
    }

    void spliceRow(const TLink &link, const TLinkSplice &splice, const TPositionOtdr &figure)
    {
        const bool fail = figure.Failed();
        start(link, QStringLiteral("splice"), fail);
        text(Closure, splice.position.closure, fail);
        check(worksheet_write_number(m_sheet, m_row, Tray, splice.position.tray, m_metres[fail]));
        check(worksheet_write_number(m_sheet, m_row, Slot, splice.position.slot, m_metres[fail]));
        number(FromA, splice.distanceM, m_metres, fail);
        check(worksheet_write_number(m_sheet, m_row, Wavelength, figure.wavelengthNm, m_metres[fail]));
        number(AToB, figure.aToBDb, m_loss, fail);
        number(BToA, figure.bToADb, m_loss, fail);
        number(Average, figure.averageDb, m_loss, fail);
        // A budget belongs to the fibre end to end, so a splice's row only gets the tinted or
        // plain blank.
        number(Budget, std::nullopt, m_loss, fail);
        text(Verdict, OtdrVerdictText(figure.verdict), fail);
    }

    void endRow(const TLink &link, const TLinkEnd &end)
    {
        // Only an outright Fail tints the row; other verdicts are told by their text alone.
        const bool fail = end.verdict == TLinkVerdict::Fail;
        start(link, QStringLiteral("end to end, %1").arg(DirectionText(end.direction)), fail);
        for (int c : {Closure, Tray, Slot})
            check(worksheet_write_blank(m_sheet, m_row, c, m_text[fail]));
        number(FromA, end.lengthM, m_metres, fail);
        check(worksheet_write_number(m_sheet, m_row, Wavelength, end.wavelengthNm, m_metres[fail]));
        // An end's trace measures one direction, so its loss goes to that column and the other
        // stays blank: 4.2 dB from B gives an empty "A to B" and 4.200 in "B to A".
        const bool fromA = end.direction == TTraceDirection::AToB;
        number(AToB, fromA ? end.totalLossDb : std::nullopt, m_loss, fail);
        number(BToA, fromA ? std::nullopt : end.totalLossDb, m_loss, fail);
        number(Average, std::nullopt, m_loss, fail);
        number(Budget, end.budgetDb, m_loss, fail);
        text(Verdict, LinkVerdictText(end.verdict), fail);
    }

    lxw_worksheet *m_sheet;
    const QString m_path;
    lxw_format *m_header = nullptr;
    lxw_format *m_text[2]{};
    lxw_format *m_loss[2]{};
    lxw_format *m_metres[2]{};
    lxw_row_t m_row = 0;
};

} // namespace

void AddLinksSheet(lxw_workbook *book, const TAsBuiltJob &job, const QString &path)
{
    // Without traces the workbook gets no such sheet, not even an empty one.
    if (job.traces.isEmpty())
        return;
    lxw_worksheet *sheet = workbook_add_worksheet(book, kLinksSheet.toUtf8().constData());
    if (!sheet)
        throw EAppError(QStringLiteral("Cannot add the sheet \"%1\" to %2").arg(kLinksSheet, QDir::toNativeSeparators(path)));
    TLinksSheet(book, sheet, path).Write(job.links);
}
