/*
 * Writes an as-built job as an Excel workbook with libxlsxwriter: a sheet per closure, then the
 * summary, then whatever AddLinksSheet adds. WriteAsBuiltXlsx opens the book and makes one
 * TFormats, which the closure sheets and the summary share, since formats belong to the workbook
 * and are cached rather than made per cell. The book runs in constant-memory mode, so within a
 * sheet the rows have to be written from top to bottom; the row counters here only go up. Library
 * errors pass through Check and become EAppError, and the workbook is closed on failure as well as
 * on success.
 */
#include "AsBuiltXlsx.h"

#include "AppError.h"
#include "AsBuiltLinksSheet.h"
#include "JobStatusReport.h"
#include "JobStatistics.h"
#include "PackageNames.h"
#include "SpliceMatrix.h"
#include "UAddrDef.h"
#include "XlsxFormats.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <xlsxwriter.h>

#include <array>
#include <cmath>

namespace {

const QString kSummarySheet = QStringLiteral("Summary");

void Check(lxw_error error, const QString &path)
{
    if (error != LXW_NO_ERROR)
        throw EAppError(QStringLiteral("Cannot write %1: %2")
                            .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(error))));
}

// The order is the order on the sheet, and kTitles and kWidths are indexed by it, so a new column
// needs an entry at the same place in both. side() also counts on the five columns from CableA,
// and the five from CableB, standing together in this order. ColumnCount, 19, doubles as the index
// of the first OTDR column.
enum Column {
    Tray, Slot, CableA, TubeA, TubeColourA, FibreA, FibreColourA, CableB, TubeB, TubeColourB, FibreB, FibreColourB,
    Loss, Limit, Verdict, Attempts, Record, Technician, Date, ColumnCount
};
constexpr std::array<const char *, ColumnCount> kTitles{
    "Tray", "Slot", "Cable A", "Tube A", "Tube colour A", "Fibre A", "Fibre colour A", "Cable B", "Tube B",
    "Tube colour B", "Fibre B", "Fibre colour B", "Loss (dB)", "Limit (dB)", "Verdict", "Attempts", "Record",
    "Technician", "Date"};
constexpr std::array<double, ColumnCount> kWidths{6, 6, 10, 7, 12, 7, 13, 10, 7, 12, 7, 13, 10, 10, 10, 9, 24, 14, 19};

// Black or white, whichever reads better on the fill: by the fill's
// relative luminance (WCAG), not its lightness, which calls a blue as
// bright as a green.
lxw_color_t TextColourOn(QRgb fill)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Green weighs most and blue least: pure blue gives 0.0722 and gets white text, pure green
    // gives 0.7152 and gets black.
    const double luminance = 0.2126 * linear(qRed(fill)) + 0.7152 * linear(qGreen(fill)) + 0.0722 * linear(qBlue(fill));
    // Where white and black contrast alike: (1.05 / (L + 0.05)) = ((L + 0.05) / 0.05).
    return luminance < 0.179 ? LXW_COLOR_WHITE : LXW_COLOR_BLACK;
}

// Printed as the PDF is: landscape on the chosen paper, one page wide, the
// header row on every page, the job and sheet at the top.
void SetUpPrinting(lxw_worksheet *sheet, AsBuiltPaper paper, const QString &title, bool repeatHeader, const QString &path)
{
    worksheet_set_landscape(sheet);
    worksheet_set_paper(sheet, paper == AsBuiltPaper::A3 ? 8 : 9); // the codes of A3 and A4
    // One page wide; the 0 lets the sheet run to as many pages down as it needs.
    worksheet_fit_to_pages(sheet, 1, 0);
    if (repeatHeader)
        Check(worksheet_repeat_rows(sheet, 0, 0), path);
    // "&" starts a code in a page header; the library takes 255 bytes.
    QString escaped = title.left(120);
    // Done after the cut to 120 characters, so that the cut cannot split a doubled "&&". A job
    // "A&B" goes in as "A&&B" and prints with a single ampersand.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    const QByteArray header = (QStringLiteral("&L") + escaped + QStringLiteral("&RPage &P of &N")).toUtf8();
    Check(worksheet_set_header(sheet, header.constData()), path);
}

// "0.05" shows two decimals: a number shown as the record wrote it.
lxw_format *NumberFormat(lxw_workbook *book, QHash<QString, lxw_format *> &cache, int decimals, bool fail)
{
    // One format per pair of decimals and tint: "2/1" is two decimals in a failing row. Without
    // the cache, every number written would add a format to the workbook.
    const QString key = QStringLiteral("%1/%2").arg(decimals).arg(fail);
    if (lxw_format *f = cache.value(key))
        return f;
    lxw_format *f = workbook_add_format(book);
    format_set_num_format(f, DecimalsPattern(decimals).constData());
    if (fail)
        format_set_bg_color(f, kFailRowRgb);
    cache.insert(key, f);
    return f;
}

// The workbook's cell formats. Those with a fixed look are made at once; colours, verdicts and
// numbers are made when first asked for and then reused. The formats belong to the workbook, so
// nothing is freed here, and an object of this class is of no use once the book is closed.
class TFormats
{
public:
    explicit TFormats(lxw_workbook *book) : m_book(book)
    {
        const TXlsxCommonFormats common = AddCommonFormats(book);
        header = common.header;
        title = common.title;
        bold = common.bold;
        // Index 0 is the ordinary row and 1 the failing one, so callers can pick a format with
        // their `fail` flag as the index. The loop after this one gives the formats at index 1
        // their tint.
        for (int fail = 0; fail < 2; ++fail) {
            text[fail] = workbook_add_format(book);
            integer[fail] = workbook_add_format(book);
            format_set_num_format(integer[fail], "0");
            date[fail] = workbook_add_format(book);
            format_set_num_format(date[fail], "yyyy-mm-dd hh:mm:ss");
        }
        for (lxw_format *f : {text[1], integer[1], date[1]})
            format_set_bg_color(f, kFailRowRgb);
        percent = workbook_add_format(book);
        format_set_num_format(percent, "0.0%");
        loss = workbook_add_format(book);
        format_set_num_format(loss, "0.000");
    }

    // A cell filled with a fibre colour, its name in a colour that reads on
    // it; a striped colour ("blue/black") as a pattern of the two.
    lxw_format *Colour(const TColourSwatch &colour)
    {
        // By name and RGB: a maker's "blue" need not be TIA-598's.
        const QString key = QStringLiteral("%1 %2 %3").arg(colour.name).arg(colour.fill).arg(colour.striped ? colour.stripe : 0);
        if (lxw_format *f = m_colours.value(key))
            return f;
        lxw_format *f = workbook_add_format(m_book);
        const QColor fill = QColor::fromRgb(colour.fill);
        // A striped colour shows its fill under a thin stripe: the text
        // goes by the fill.
        if (colour.striped) {
            // In a patterned cell the background is the area behind the lines and the foreground
            // is the lines themselves, hence fill and stripe in that order. The mask drops the
            // alpha byte of a QRgb, as the library takes plain RGB: 0xFF0000FF becomes 0x0000FF.
            format_set_pattern(f, LXW_PATTERN_LIGHT_HORIZONTAL);
            format_set_bg_color(f, colour.fill & 0xFFFFFF);
            format_set_fg_color(f, colour.stripe & 0xFFFFFF);
        } else {
            format_set_bg_color(f, colour.fill & 0xFFFFFF);
        }
        format_set_font_color(f, TextColourOn(fill.rgb()));
        m_colours.insert(key, f);
        return f;
    }
    // The verdict in its status colour, as the matrix window shows it.
    lxw_format *Status(PositionStatus status)
    {
        // The verdict cell keeps its own status colour even in a failing row, so this takes no
        // `fail` flag. A failure has a fixed text colour and bold; for other statuses the text
        // colour follows from the fill.
        const int key = static_cast<int>(status);
        if (lxw_format *f = m_statuses.value(key))
            return f;
        lxw_format *f = workbook_add_format(m_book);
        format_set_bg_color(f, StatusColour(status) & 0xFFFFFF);
        if (status == PositionStatus::Fail) {
            format_set_bold(f);
            format_set_font_color(f, kFailTextRgb);
        } else {
            format_set_font_color(f, TextColourOn(StatusColour(status)));
        }
        m_statuses.insert(key, f);
        return f;
    }
    lxw_format *Number(int decimals, bool fail) { return NumberFormat(m_book, m_numbers, decimals, fail); }
    // A one-way OTDR figure above the limit: amber, as the windows show it.
    lxw_format *Suspect()
    {
        if (!m_suspect) {
            m_suspect = workbook_add_format(m_book);
            format_set_bg_color(m_suspect, kSuspectRgb & 0xFFFFFF);
        }
        return m_suspect;
    }

    lxw_format *header, *title, *bold, *percent, *loss;
    std::array<lxw_format *, 2> text{}, integer{}, date{};

private:
    lxw_workbook *m_book;
    QHash<QString, lxw_format *> m_colours;
    QHash<int, lxw_format *> m_statuses;
    QHash<QString, lxw_format *> m_numbers;
    lxw_format *m_suspect = nullptr;
};

// How many decimals a loss as written has, when it reads as a plain number.
std::optional<std::pair<double, int>> PlainNumber(const QString &text)
{
    // Text with an exponent is turned down as well: the decimals are counted from the characters
    // after the point, and in "1.5e-3" that count would mean nothing.
    bool ok = false;
    const double value = text.toDouble(&ok);
    // "nan" and "inf" read as doubles too, but a spreadsheet holds neither
    // (it shows 0): they stay text, as written.
    if (!ok || text.isEmpty() || text.contains(u'e', Qt::CaseInsensitive) || !std::isfinite(value))
        return std::nullopt;
    // "0.050" has its point at index 1 of 5 characters, so 5 - 1 - 1 = 3 decimals and the closing
    // zero stays visible; "1" has no point and gets 0.
    const qsizetype point = text.indexOf(u'.');
    return std::make_pair(value, point < 0 ? 0 : static_cast<int>(text.size() - point - 1));
}

// Fills one closure's sheet. Write sets up the columns and the header row, then calls writeRow
// once per matrix row going down; the small helpers below each write a cell, or a side's five
// cells, and pick the tinted format when the row fails. It holds the shared formats by reference,
// so they must outlive it.
class TSheetWriter
{
public:
    TSheetWriter(lxw_worksheet *sheet, TFormats &formats, const QString &path, AsBuiltPaper paper)
        : m_sheet(sheet), m_formats(formats), m_path(path), m_paper(paper)
    {
    }

    void Write(const TAsBuiltJob &job, const TAsBuiltClosure &closure)
    {
        SetUpPrinting(m_sheet, m_paper, QStringLiteral("Job %1, closure %2").arg(job.definition.name, closure.name), true,
                      m_path);
        for (int c = 0; c < ColumnCount; ++c) {
            Check(worksheet_set_column(m_sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                       kWidths[static_cast<size_t>(c)], nullptr), m_path);
            Check(worksheet_write_string(m_sheet, 0, static_cast<lxw_col_t>(c), kTitles[static_cast<size_t>(c)],
                                         m_formats.header), m_path);
        }
        // Four columns per wavelength of the job's traces, after the
        // splicer's: the loss from each end and their average as numbers,
        // then the verdict.
        m_wavelengths = job.otdr.wavelengths;
        // Runs on past the fixed columns. With two wavelengths the headings take columns 19 to 26
        // and `column` ends at 27, so the filter below reaches to column - 1 = 26.
        int column = ColumnCount;
        for (int wavelength : m_wavelengths)
            for (const char *what : {"A>B (dB)", "B>A (dB)", "average (dB)", "verdict"}) {
                Check(worksheet_set_column(m_sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column), 12,
                                           nullptr), m_path);
                text(0, column++, QStringLiteral("OTDR %1 nm %2").arg(wavelength).arg(QLatin1String(what)),
                     m_formats.header);
            }
        worksheet_freeze_panes(m_sheet, 1, 0);
        lxw_row_t row = 0;
        // The trays follow one another without a gap or a heading, so that the filter covers one
        // unbroken table. Row 0 holds the titles and the first splice goes to row 1; for a closure
        // without rows the filter spans the titles alone.
        for (const TMatrixTray &tray : BuildSpliceMatrix(job.definition, closure.name, closure.states, job.otdr).trays)
            for (const TMatrixRow &s : tray.rows)
                writeRow(++row, s);
        Check(worksheet_autofilter(m_sheet, 0, 0, row, static_cast<lxw_col_t>(column - 1)), m_path);
    }

private:
    void text(lxw_row_t row, int column, const QString &value, lxw_format *format)
    {
        // An empty value is still written, as a blank cell with its format; otherwise the tint of
        // a failing row would have holes in it.
        if (value.isEmpty())
            Check(worksheet_write_blank(m_sheet, row, static_cast<lxw_col_t>(column), format), m_path);
        else
            Check(worksheet_write_string(m_sheet, row, static_cast<lxw_col_t>(column), value.toUtf8().constData(), format),
                  m_path);
    }
    void integer(lxw_row_t row, int column, qint64 value, bool fail)
    {
        // Zero and below stand for "no value" here and leave a blank cell, tinted where the row
        // fails. A position without attempts therefore shows an empty count, not 0.
        if (value <= 0)
            Check(worksheet_write_blank(m_sheet, row, static_cast<lxw_col_t>(column), m_formats.text[fail]), m_path);
        else
            Check(worksheet_write_number(m_sheet, row, static_cast<lxw_col_t>(column), static_cast<double>(value),
                                         m_formats.integer[fail]), m_path);
    }
    // A number where the text reads as one, else the text.
    void number(lxw_row_t row, int column, const QString &value, bool fail)
    {
        // The number is stored as a value, so the sheet can add and sort it, while its format
        // shows as many decimals as the text had: "0.05" becomes 0.05 with two. Other text is kept
        // as it stands, and an empty one leaves a blank.
        if (const auto n = PlainNumber(value))
            Check(worksheet_write_number(m_sheet, row, static_cast<lxw_col_t>(column), n->first,
                                         m_formats.Number(n->second, fail)), m_path);
        else
            text(row, column, value, m_formats.text[fail]);
    }

    void side(lxw_row_t row, int first, const TMatrixSide &side, bool fail)
    {
        text(row, first, side.cable, m_formats.text[fail]);
        // Without a fibre there is no tube or colour to show: the cable's name is kept and the
        // other four cells are blanked, still with the row's tint.
        if (side.fibre <= 0) {
            for (int c = first + 1; c <= first + 4; ++c)
                text(row, c, {}, m_formats.text[fail]);
            return;
        }
        integer(row, first + 1, side.tube, fail);
        text(row, first + 2, side.tubeColour.name, m_formats.Colour(side.tubeColour));
        integer(row, first + 3, side.fibre, fail);
        text(row, first + 4, side.fibreColour.name, m_formats.Colour(side.fibreColour));
    }

    void writeRow(lxw_row_t row, const TMatrixRow &s)
    {
        const bool fail = s.status == PositionStatus::Fail;
        integer(row, Tray, s.tray, fail);
        integer(row, Slot, s.slot, fail);
        side(row, CableA, s.a, fail);
        side(row, CableB, s.b, fail);
        // Null when the position has no attempt. The cells that depend on it then get an empty
        // text, which text() writes as a formatted blank, so the row keeps its full width.
        const TMatrixAttempt *newest = s.Newest();
        number(row, Loss, newest ? newest->lossText : QString(), fail);
        number(row, Limit, newest ? newest->lossLimit : QString(), fail);
        QString verdict = s.statusWord;
        // Indexing the first character of an empty string would be out of range, hence the test.
        if (!verdict.isEmpty())
            verdict[0] = verdict[0].toUpper();
        text(row, Verdict, verdict, m_formats.Status(s.status));
        integer(row, Attempts, s.attempts.size(), fail);
        text(row, Record, newest ? newest->record : QString(), m_formats.text[fail]);
        text(row, Technician, newest ? newest->technician : QString(), m_formats.text[fail]);
        // A time that parses, such as "2024-05-01 13:45:00", becomes a real date cell that can be
        // sorted and filtered; anything else is written as the text it is, so nothing recorded is
        // lost.
        const QDateTime t = newest ? QDateTime::fromString(newest->dateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                   : QDateTime();
        if (t.isValid()) {
            lxw_datetime when{t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                              static_cast<double>(t.time().second())};
            Check(worksheet_write_datetime(m_sheet, row, Date, &when, m_formats.date[fail]), m_path);
        } else {
            text(row, Date, newest ? newest->dateTime : QString(), m_formats.text[fail]);
        }
        otdr(row, s, fail);
    }

    void otdr(lxw_row_t row, const TMatrixRow &s, bool fail)
    {
        // Has to follow the order in which Write put the headings: the same wavelengths, and for
        // each of them A>B, B>A, average and verdict. The column moves on for missing figures too,
        // or the later ones would slide under the wrong heading.
        int column = ColumnCount;
        for (int wavelength : m_wavelengths) {
            const TPositionOtdr *f = s.Otdr(wavelength);
            for (const std::optional<double> &db : {f ? f->aToBDb : std::nullopt, f ? f->bToADb : std::nullopt,
                                                    f ? f->averageDb : std::nullopt}) {
                // Rounding example: 0.12345 times 1000 is 123.45, rounds to 123 and is stored as
                // 0.123. The cell's value is rounded, not just its display.
                if (db && std::isfinite(*db)) // to the thousandth the traces give, not an average's binary tail
                    Check(worksheet_write_number(m_sheet, row, static_cast<lxw_col_t>(column), std::round(*db * 1000) / 1000,
                                                 m_formats.Number(3, fail)), m_path);
                else
                    text(row, column, {}, m_formats.text[fail]);
                ++column;
            }
            // A failure is tested before a suspect reading, so a trace that is both shows as
            // failed. With no trace at this wavelength the cell is blank in the row's own format.
            text(row, column++, f ? OtdrVerdictWords(*f) : QString(),
                 f && f->Failed()    ? m_formats.Status(PositionStatus::Fail)
                 : f && f->Suspect() ? m_formats.Suspect()
                                     : m_formats.text[fail]);
        }
    }

    lxw_worksheet *m_sheet;
    TFormats &m_formats;
    QString m_path;
    AsBuiltPaper m_paper;
    QList<int> m_wavelengths;
};

// Writes the job's details and then its tables one below the other: progress per closure, three
// tables of splice figures, and the billable days. The helpers `put` and `count` write to whatever
// `row` is at the time, as they capture it by reference, so each block must move `row` on before
// it writes.
void WriteSummary(lxw_worksheet *sheet, TFormats &formats, const TAsBuiltJob &job, const QString &path,
                  AsBuiltPaper paper)
{
    // Its tables have headers of their own; the job's name heads each page.
    SetUpPrinting(sheet, paper, QStringLiteral("Job %1, summary").arg(job.definition.name), false, path);
    lxw_row_t row = 0;
    Check(worksheet_set_column(sheet, 0, 0, 24, nullptr), path);
    Check(worksheet_set_column(sheet, 1, 12, 14, nullptr), path);
    const auto put = [&](int column, const QString &value, lxw_format *format = nullptr) {
        Check(worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column), value.toUtf8().constData(), format), path);
    };
    const auto count = [&](int column, double value, lxw_format *format = nullptr) {
        Check(worksheet_write_number(sheet, row, static_cast<lxw_col_t>(column), value, format), path);
    };
    put(0, QStringLiteral("As-built splice matrix"), formats.title);
    ++row;
    put(0, QStringLiteral("Job"), formats.bold);
    put(1, job.definition.name);
    ++row;
    put(0, QStringLiteral("Acceptance limit"), formats.bold);
    put(1, AsBuiltLimitText(job));
    ++row;
    const QString dates = TAsBuiltJob::DateRange(job.states);
    put(0, QStringLiteral("Dates"), formats.bold);
    put(1, dates.isEmpty() ? QStringLiteral("none yet") : dates);
    if (!job.archive.isEmpty()) {
        ++row;
        put(0, QStringLiteral("Read from"), formats.bold);
        put(1, AsBuiltReadFromText(job));
    }
    // Two rows on, not one: an empty row parts the details from the first table, as it does the
    // tables from each other.
    row += 2;

    // Per closure how far the job has come, as the dashboard shows it.
    const auto heads = [&](const QStringList &titles) {
        for (int c = 0; c < titles.size(); ++c)
            put(c, titles.at(c), formats.header);
    };
    heads({QStringLiteral("Closure"), QStringLiteral("To splice"), QStringLiteral("Done"), QStringLiteral("Fail"),
           QStringLiteral("Unknown")});
    for (const TClosureProgress &c : ClosureProgress(job.states)) {
        ++row;
        put(0, c.closure);
        count(1, static_cast<double>(c.planned));
        count(2, static_cast<double>(c.done));
        count(3, static_cast<double>(c.fails));
        count(4, static_cast<double>(c.unknown));
    }
    // Splices, losses and rates per technician, splicer and day.
    for (const StatsBy by : {StatsBy::Technician, StatsBy::Splicer, StatsBy::Day}) {
        row += 2;
        QString group = StatsByText(by);
        group[0] = group[0].toUpper();
        heads({group, QStringLiteral("Splices"), QStringLiteral("Positions"), QStringLiteral("Mean loss (dB)"),
               QStringLiteral("Median loss (dB)"), QStringLiteral("95th percentile (dB)"), QStringLiteral("Fail rate"),
               QStringLiteral("Re-splice rate"), QStringLiteral("Re-splices"), QStringLiteral("Delivered"),
               QStringLiteral("Delivered mean loss (dB)"), QStringLiteral("Delivered median loss (dB)"),
               QStringLiteral("Delivered 95th percentile (dB)")});
        for (const TSpliceFigures &f : SpliceStatistics(job.states, by)) {
            ++row;
            put(0, f.name.isEmpty() ? QStringLiteral("(not known)") : f.name);
            count(1, static_cast<double>(f.splices));
            count(2, static_cast<double>(f.positions));
            int column = 3;
            for (const std::optional<double> &loss : {f.meanLossDb, f.medianLossDb, f.p95LossDb}) {
                // A missing figure leaves its cell empty instead of showing 0, which would read as
                // a perfect splice. The column advances regardless, so the figures after it stay
                // under their own headings.
                if (loss)
                    count(column, *loss, formats.loss);
                ++column;
            }
            // The percent format multiplies by 100 for display: a rate of 0.125 shows as 12.5%.
            count(6, f.failRate, formats.percent);
            count(7, f.respliceRate, formats.percent);
            count(8, static_cast<double>(f.resplices));
            count(9, static_cast<double>(f.delivered));
            // Columns 10 to 12 repeat mean, median and 95th percentile for the delivered splices,
            // after the counts in 8 and 9.
            column = 10;
            for (const std::optional<double> &loss :
                 {f.deliveredMeanLossDb, f.deliveredMedianLossDb, f.deliveredP95LossDb}) {
                if (loss)
                    count(column, *loss, formats.loss);
                ++column;
            }
        }
    }
    // What each technician may bill per day, re-splices apart.
    row += 2;
    // These headings and the seven cells written in the loop below must keep the same order;
    // nothing but position ties them together.
    heads({QStringLiteral("Technician"), QStringLiteral("Day"), QStringLiteral("Attempts"), QStringLiteral("Completed"),
           QStringLiteral("First time"), QStringLiteral("Re-splices made"), QStringLiteral("Re-splices caused")});
    for (const TBillableDay &d : BillableDays(job.states)) {
        ++row;
        put(0, d.technician.isEmpty() ? QStringLiteral("(not known)") : d.technician);
        put(1, d.day);
        count(2, static_cast<double>(d.attempts));
        count(3, static_cast<double>(d.completed));
        count(4, static_cast<double>(d.completedFirstTime));
        count(5, static_cast<double>(d.resplicesMade));
        count(6, static_cast<double>(d.resplicesCaused));
    }
}

} // namespace

// Gives one sheet name per closure, in the order of job.closures; WriteAsBuiltXlsx pairs the two
// lists by index. The fixed names are reserved before the first closure's name is taken, so the
// order of these calls matters.
QStringList AsBuiltSheetNames(const TAsBuiltJob &job)
{
    TSheetNames names;
    names.Reserve(kSummarySheet);
    // Excel keeps this name for itself.
    names.Reserve(QStringLiteral("History"));
    names.Reserve(kLinksSheet);
    QStringList sheets;
    for (const TAsBuiltClosure &closure : job.closures)
        sheets << names.Take(closure.name);
    return sheets;
}

void WriteAsBuiltXlsx(const QString &path, const TAsBuiltJob &job, AsBuiltPaper paper)
{
    const QByteArray file = QFile::encodeName(path);
    // The rows waiting on disk go to temporary files beside the workbook instead of the system's
    // temporary directory, so that folder needs room for them as well.
    QByteArray tmpdir = QFile::encodeName(QFileInfo(path).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as written
    options.tmpdir = tmpdir.data();
    lxw_workbook *book = workbook_new_opt(file.constData(), &options);
    // Tested ahead of the try block, whose handler closes the book and so needs one.
    if (!book)
        throw EAppError(QStringLiteral("Cannot start the workbook %1").arg(QDir::toNativeSeparators(path)));
    try {
        TFormats formats(book);
        const QStringList sheets = AsBuiltSheetNames(job);
        for (qsizetype i = 0; i < job.closures.size(); ++i) {
            lxw_worksheet *sheet = workbook_add_worksheet(book, sheets.at(i).toUtf8().constData());
            if (!sheet)
                throw EAppError(QStringLiteral("Cannot add the sheet \"%1\" to %2").arg(sheets.at(i), QDir::toNativeSeparators(path)));
            // The writer lasts for this one sheet, which is finished before the next is added; the
            // formats carry over.
            TSheetWriter(sheet, formats, path, paper).Write(job, job.closures.at(i));
        }
        lxw_worksheet *summary = workbook_add_worksheet(book, kSummarySheet.toUtf8().constData());
        WriteSummary(summary, formats, job, path, paper);
        AddLinksSheet(book, job, path);
    } catch (...) {
        // Closing is also what frees the book. Its error code is dropped on purpose, so that the
        // caller sees the failure that came first.
        workbook_close(book);
        throw;
    }
    // The library puts the file together when the book is closed, so a full disk or a target that
    // cannot be written may show only here.
    Check(workbook_close(book), path);
}
