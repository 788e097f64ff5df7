// An Excel workbook through libxlsxwriter: sheet "Records" with a header row
// that stays in view, numbers stored as numbers (with the decimals they were
// written with, up to 15) where Excel shows them as written, other texts as
// text, date-times as dates where they read as one, failing rows tinted with
// "Fail" in bold red; sheet "Summary" with the figures of the summary line.
#include "ReportExporters.h"

#include "AppError.h"
#include "ReportSummary.h"
#include "XlsxFormats.h"

#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <array>
#include <cmath>
#include <optional>

namespace {

// Excel keeps at most this many characters in a cell.
constexpr int kCellLimit = 32767;

[[noreturn]] void Fail(lxw_error error)
{
    throw EAppError(QString::fromUtf8(lxw_strerror(error)));
}

void Check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        Fail(error);
}

QByteArray CellBytes(const QString &text)
{
    return (text.size() > kCellLimit ? text.left(kCellLimit) : text).toUtf8();
}

// Excel shows at most this many decimals, and holds this many significant
// digits.
constexpr int kMaxDecimals = 15;

// How many decimals a cell needs to show its text again, when the text is a
// number that Excel shows exactly as written: "-3", "0.10" (2), "7". Texts
// that only look like numbers stay text, as the record wrote them: leading
// zeros ("007"), a sign or point Excel would drop ("+5", ".5", "5.", "-0"),
// more digits than Excel keeps.
std::optional<int> ExcelDecimals(QByteArrayView text)
{
    qsizetype i = text.startsWith('-') ? 1 : 0;
    const qsizetype intStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    const qsizetype intDigits = i - intStart;
    if (intDigits == 0 || (intDigits > 1 && text[intStart] == '0'))
        return std::nullopt;
    int decimals = 0;
    if (i < text.size() && text[i] == '.') {
        const qsizetype point = i++;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        decimals = static_cast<int>(i - point - 1);
        if (decimals == 0 || decimals > kMaxDecimals)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // Significant digits: all but the zeros in front.
    qsizetype leadingZeros = 0, digits = 0;
    for (const char c : text.sliced(intStart)) {
        if (c == '.')
            continue;
        if (c == '0' && digits == leadingZeros)
            ++leadingZeros;
        ++digits;
    }
    if (digits == leadingZeros) // zero, but not "-0", which Excel would show as "0"
        return intStart == 0 ? std::optional<int>(decimals) : std::nullopt;
    if (digits - leadingZeros > kMaxDecimals)
        return std::nullopt;
    return decimals;
}

class TWorkbookFormats
{
public:
    explicit TWorkbookFormats(lxw_workbook *book)
    {
        const TXlsxCommonFormats common = AddCommonFormats(book);
        header = common.header;
        title = common.title;
        bold = common.bold;
        for (int fail = 0; fail < 2; ++fail) {
            text[fail] = workbook_add_format(book);
            dateTime[fail] = workbook_add_format(book);
            format_set_num_format(dateTime[fail], "yyyy/mm/dd hh:mm:ss");
            result[fail] = workbook_add_format(book);
            for (int decimals = 0; decimals <= kMaxDecimals; ++decimals) {
                number[fail][decimals] = workbook_add_format(book);
                format_set_num_format(number[fail][decimals], DecimalsPattern(decimals).constData());
            }
        }
        for (lxw_format *format : {text[1], dateTime[1], result[1]})
            format_set_bg_color(format, kFailRowRgb);
        for (lxw_format *format : number[1])
            format_set_bg_color(format, kFailRowRgb);
        format_set_bold(result[1]);
        format_set_font_color(result[1], kFailTextRgb);
    }

    lxw_format *header, *title, *bold;
    std::array<lxw_format *, 2> text{}, dateTime{}, result{};
    std::array<std::array<lxw_format *, kMaxDecimals + 1>, 2> number{};
};

void WriteRecordsSheet(lxw_workbook *book, const TWorkbookFormats &formats, const TReportInput &input)
{
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Records");
    Check(worksheet_set_column(sheet, ReportColumn::File, ReportColumn::File, 14, nullptr));
    Check(worksheet_set_column(sheet, ReportColumn::DateTime, ReportColumn::DateTime, 19, nullptr));
    Check(worksheet_set_column(sheet, ReportColumn::FirstParam, ReportColumn::Note - 1, 11, nullptr));
    Check(worksheet_set_column(sheet, ReportColumn::Result, ReportColumn::Result, 8, nullptr));
    Check(worksheet_set_column(sheet, ReportColumn::Note, ReportColumn::Note, 30, nullptr));
    Check(worksheet_set_row(sheet, 0, 30, nullptr));
    for (int column = 0; column < ReportColumn::Count; ++column)
        Check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(column), ColumnTitle(column).toUtf8().constData(),
                                     formats.header));
    worksheet_freeze_panes(sheet, 1, 0);

    lxw_row_t rowIndex = 0;
    ForEachRow(input.source, input.filter, input.sort, [&](const TReportRow &row) {
        ++rowIndex;
        const int fail = row.Result() == SpliceResult::Fail ? 1 : 0;
        for (int column = 0; column < ReportColumn::Count; ++column) {
            const auto col = static_cast<lxw_col_t>(column);
            if (column == ReportColumn::DateTime) {
                // A date Excel can sort and filter by, where the shown
                // date-time reads as one.
                if (const std::optional<QDateTime> time = ParseRecordTime(row.Cell(column))) {
                    lxw_datetime when{time->date().year(), time->date().month(), time->date().day(),
                                      time->time().hour(), time->time().minute(),
                                      static_cast<double>(time->time().second())};
                    Check(worksheet_write_datetime(sheet, rowIndex, col, &when, formats.dateTime[fail]));
                    continue;
                }
            } else if (ReportColumn::IsParam(column) || column == ReportColumn::File) {
                const QByteArrayView cell = row.CellView(column);
                if (const std::optional<int> decimals = ExcelDecimals(cell)) {
                    Check(worksheet_write_number(sheet, rowIndex, col, ParseReportNumber(cell).value_or(0),
                                                 formats.number[fail][*decimals]));
                    continue;
                }
            }
            const QByteArray text = CellBytes(row.Text(column));
            lxw_format *format = column == ReportColumn::Result ? formats.result[fail] : formats.text[fail];
            if (text.isEmpty())
                Check(worksheet_write_blank(sheet, rowIndex, col, format));
            else
                Check(worksheet_write_string(sheet, rowIndex, col, text.constData(), format));
        }
    });
    Check(worksheet_autofilter(sheet, 0, 0, rowIndex, ReportColumn::Count - 1));
}

void WriteSummarySheet(lxw_workbook *book, const TWorkbookFormats &formats, const TReportInput &input)
{
    const TReportSummary s = input.source.Summary(input.filter);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Summary");
    Check(worksheet_set_column(sheet, 0, 0, 30, nullptr));
    Check(worksheet_set_column(sheet, 1, 1, 40, nullptr));
    lxw_row_t row = 0;
    const auto text = [&](const QString &label, const QString &value, lxw_format *format = nullptr) {
        Check(worksheet_write_string(sheet, row, 0, CellBytes(label).constData(), format ? format : formats.bold));
        if (!value.isEmpty())
            Check(worksheet_write_string(sheet, row, 1, CellBytes(value).constData(), nullptr));
        ++row;
    };
    const auto number = [&](const QString &label, double value, lxw_format *format = nullptr) {
        Check(worksheet_write_string(sheet, row, 0, label.toUtf8().constData(), formats.bold));
        // A loss beyond a double (inf, or nan from an infinite mean) is no
        // number a spreadsheet holds: it would show 0. Written as text.
        if (std::isfinite(value))
            Check(worksheet_write_number(sheet, row, 1, value, format));
        else
            Check(worksheet_write_string(sheet, row, 1, LossText(value).toUtf8().constData(), nullptr));
        ++row;
    };
    Check(worksheet_write_string(sheet, row++, 0, "Splice report", formats.title));
    text(QStringLiteral("Source"), input.source.Title());
    text(QStringLiteral("Filter"), FilterText(input.filter));
    text(QStringLiteral("Dates"), DateRangeText(s));
    ++row;
    number(QStringLiteral("Records"), s.count);
    number(QStringLiteral("Pass"), s.pass);
    number(QStringLiteral("Fail"), s.fail);
    number(QStringLiteral("Unknown"), s.unknown);
    ++row;
    lxw_format *loss = formats.number[0][3];
    if (s.lossCount > 0) {
        number(QStringLiteral("EstimationLoss values"), s.lossCount);
        number(QStringLiteral("EstimationLoss mean"), s.lossMean, loss);
        number(QStringLiteral("EstimationLoss median"), s.lossMedian, loss);
        number(QStringLiteral("EstimationLoss largest"), s.lossMax, loss);
    } else {
        text(QStringLiteral("EstimationLoss"), QStringLiteral("no values"));
    }
    if (s.lossThreshold) {
        number(QStringLiteral("LossThreshold (most common)"), *s.lossThreshold, loss);
        number(QStringLiteral("Different LossThresholds"), s.lossThresholdKinds);
    }
    ++row;
    text(QStringLiteral("Fiber type"), {}, formats.header);
    Check(worksheet_write_string(sheet, row - 1, 1, "Records", formats.header));
    for (const auto &[type, count] : s.fiberTypes) {
        Check(worksheet_write_string(sheet, row, 0, CellBytes(type.isEmpty() ? QStringLiteral("(none)") : type).constData(),
                                     nullptr));
        Check(worksheet_write_number(sheet, row, 1, count, nullptr));
        ++row;
    }
}

class TXlsxExporter : public TReportExporter
{
public:
    QString Name() const override { return QStringLiteral("xlsx"); }
    QString FileFilter() const override { return QStringLiteral("Excel workbooks (*.xlsx)"); }
    QString Suffix() const override { return QStringLiteral("xlsx"); }

    void Write(const TReportInput &input, QIODevice &out) const override
    {
        // The library writes to a file of its own; it is then copied to out.
        QTemporaryDir work;
        if (!work.isValid())
            throw EAppError(QStringLiteral("Cannot create a temporary folder: %1").arg(work.errorString()));
        const QByteArray path = QFile::encodeName(work.filePath(QStringLiteral("report.xlsx")));
        QByteArray tmpdir = QFile::encodeName(work.path());
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE; // rows go to disk as written
        options.tmpdir = tmpdir.data();
        lxw_workbook *book = workbook_new_opt(path.constData(), &options);
        if (!book)
            throw EAppError(QStringLiteral("Cannot start the workbook"));
        try {
            const TWorkbookFormats formats(book);
            WriteRecordsSheet(book, formats, input);
            WriteSummarySheet(book, formats, input);
        } catch (...) {
            workbook_close(book);
            throw;
        }
        Check(workbook_close(book));
        QFile written(QFile::decodeName(path));
        if (!written.open(QIODevice::ReadOnly))
            throw EAppError(written.errorString());
        while (!written.atEnd()) {
            const QByteArray chunk = written.read(1 << 20);
            if (chunk.isEmpty() && written.error() != QFile::NoError)
                throw EAppError(written.errorString());
            WriteAll(out, chunk);
        }
    }
};

} // namespace

std::unique_ptr<TReportExporter> MakeXlsxExporter()
{
    return std::make_unique<TXlsxExporter>();
}
