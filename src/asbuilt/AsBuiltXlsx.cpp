#include "AsBuiltXlsx.h"

#include "AppError.h"
#include "JobStatusReport.h"
#include "PackageColours.h"
#include "PackageNames.h"
#include "UAddrDef.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <xlsxwriter.h>

#include <array>

namespace {

const QString kSummarySheet = QStringLiteral("Summary");

void Check(lxw_error error, const QString &path)
{
    if (error != LXW_NO_ERROR)
        throw EAppError(QStringLiteral("Cannot write %1: %2")
                            .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(error))));
}

enum Column {
    Tray, Slot, CableA, TubeA, TubeColourA, FibreA, FibreColourA, CableB, TubeB, TubeColourB, FibreB, FibreColourB,
    Loss, Limit, Verdict, Attempts, Record, Technician, Date, ColumnCount
};
constexpr std::array<const char *, ColumnCount> kTitles{
    "Tray", "Slot", "Cable A", "Tube A", "Tube colour A", "Fibre A", "Fibre colour A", "Cable B", "Tube B",
    "Tube colour B", "Fibre B", "Fibre colour B", "Loss (dB)", "Limit (dB)", "Verdict", "Attempts", "Record",
    "Technician", "Date"};
constexpr std::array<double, ColumnCount> kWidths{6, 6, 10, 7, 12, 7, 13, 10, 7, 12, 7, 13, 10, 10, 10, 9, 24, 14, 19};

// "0.05" shows two decimals: a number shown as the record wrote it.
lxw_format *NumberFormat(lxw_workbook *book, QHash<QString, lxw_format *> &cache, int decimals, bool fail)
{
    const QString key = QStringLiteral("%1/%2").arg(decimals).arg(fail);
    if (lxw_format *f = cache.value(key))
        return f;
    lxw_format *f = workbook_add_format(book);
    const QByteArray pattern = decimals == 0 ? QByteArray("0") : "0." + QByteArray(decimals, '0');
    format_set_num_format(f, pattern.constData());
    if (fail)
        format_set_bg_color(f, kFailRowRgb);
    cache.insert(key, f);
    return f;
}

class TFormats
{
public:
    explicit TFormats(lxw_workbook *book) : m_book(book)
    {
        header = workbook_add_format(book);
        format_set_bold(header);
        format_set_bg_color(header, 0xE0E0E0);
        format_set_bottom(header, LXW_BORDER_THIN);
        format_set_text_wrap(header);
        title = workbook_add_format(book);
        format_set_bold(title);
        format_set_font_size(title, 14);
        bold = workbook_add_format(book);
        format_set_bold(bold);
        for (int fail = 0; fail < 2; ++fail) {
            text[fail] = workbook_add_format(book);
            integer[fail] = workbook_add_format(book);
            format_set_num_format(integer[fail], "0");
            date[fail] = workbook_add_format(book);
            format_set_num_format(date[fail], "yyyy-mm-dd hh:mm:ss");
            verdict[fail] = workbook_add_format(book);
        }
        for (lxw_format *f : {text[1], integer[1], date[1], verdict[1]})
            format_set_bg_color(f, kFailRowRgb);
        format_set_bold(verdict[1]);
        format_set_font_color(verdict[1], kFailTextRgb);
        percent = workbook_add_format(book);
        format_set_num_format(percent, "0.0%");
        loss = workbook_add_format(book);
        format_set_num_format(loss, "0.000");
    }

    // A cell filled with a fibre colour, its name in a colour that reads on it.
    lxw_format *Colour(const QString &name)
    {
        if (lxw_format *f = m_colours.value(name))
            return f;
        const QColor fill = PackageColour(name);
        lxw_format *f = workbook_add_format(m_book);
        format_set_bg_color(f, fill.rgb() & 0xFFFFFF);
        format_set_font_color(f, fill.lightness() < 110 ? 0xFFFFFF : 0x000000);
        m_colours.insert(name, f);
        return f;
    }
    lxw_format *Number(int decimals, bool fail) { return NumberFormat(m_book, m_numbers, decimals, fail); }

    lxw_format *header, *title, *bold, *percent, *loss;
    std::array<lxw_format *, 2> text{}, integer{}, date{}, verdict{};

private:
    lxw_workbook *m_book;
    QHash<QString, lxw_format *> m_colours;
    QHash<QString, lxw_format *> m_numbers;
};

// How many decimals a loss as written has, when it reads as a plain number.
std::optional<std::pair<double, int>> PlainNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || text.isEmpty() || text.contains(u'e', Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype point = text.indexOf(u'.');
    return std::make_pair(value, point < 0 ? 0 : static_cast<int>(text.size() - point - 1));
}

class TSheetWriter
{
public:
    TSheetWriter(lxw_worksheet *sheet, TFormats &formats, const QString &path)
        : m_sheet(sheet), m_formats(formats), m_path(path)
    {
    }

    void Write(const TAsBuiltJob &job, const TAsBuiltClosure &closure)
    {
        for (int c = 0; c < ColumnCount; ++c) {
            Check(worksheet_set_column(m_sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                       kWidths[static_cast<size_t>(c)], nullptr), m_path);
            Check(worksheet_write_string(m_sheet, 0, static_cast<lxw_col_t>(c), kTitles[static_cast<size_t>(c)],
                                         m_formats.header), m_path);
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
        lxw_row_t row = 0;
        for (const TPositionState &s : closure.states)
            writeRow(++row, job, s);
        Check(worksheet_autofilter(m_sheet, 0, 0, row, ColumnCount - 1), m_path);
    }

private:
    void text(lxw_row_t row, int column, const QString &value, lxw_format *format)
    {
        if (value.isEmpty())
            Check(worksheet_write_blank(m_sheet, row, static_cast<lxw_col_t>(column), format), m_path);
        else
            Check(worksheet_write_string(m_sheet, row, static_cast<lxw_col_t>(column), value.toUtf8().constData(), format),
                  m_path);
    }
    void integer(lxw_row_t row, int column, qint64 value, bool fail)
    {
        if (value <= 0)
            Check(worksheet_write_blank(m_sheet, row, static_cast<lxw_col_t>(column), m_formats.text[fail]), m_path);
        else
            Check(worksheet_write_number(m_sheet, row, static_cast<lxw_col_t>(column), static_cast<double>(value),
                                         m_formats.integer[fail]), m_path);
    }
    // A number where the text reads as one, else the text.
    void number(lxw_row_t row, int column, const QString &value, bool fail)
    {
        if (const auto n = PlainNumber(value))
            Check(worksheet_write_number(m_sheet, row, static_cast<lxw_col_t>(column), n->first,
                                         m_formats.Number(n->second, fail)), m_path);
        else
            text(row, column, value, m_formats.text[fail]);
    }

    void side(lxw_row_t row, int first, const TAsBuiltJob &job, const QString &cable, int fibre, bool fail)
    {
        text(row, first, cable, m_formats.text[fail]);
        if (fibre <= 0) {
            for (int c = first + 1; c <= first + 4; ++c)
                text(row, c, {}, m_formats.text[fail]);
            return;
        }
        const TFibreColours colours = FibreColours(CableOf(job.definition, cable), fibre);
        integer(row, first + 1, colours.tube, fail);
        text(row, first + 2, colours.tubeColour, m_formats.Colour(colours.tubeColour));
        integer(row, first + 3, fibre, fail);
        text(row, first + 4, colours.fibreColour, m_formats.Colour(colours.fibreColour));
    }

    void writeRow(lxw_row_t row, const TAsBuiltJob &job, const TPositionState &s)
    {
        const bool fail = s.status == PositionStatus::Fail;
        integer(row, Tray, s.position.tray, fail);
        integer(row, Slot, s.position.slot, fail);
        side(row, CableA, job, s.fibres.cableA, s.fibres.fibreA, fail);
        side(row, CableB, job, s.fibres.cableB, s.fibres.fibreB, fail);
        const TAttempt *newest = s.Newest();
        number(row, Loss, newest ? ShowText(Trim(newest->lossText)) : QString(), fail);
        number(row, Limit, newest ? AttemptLossLimit(*newest) : QString(), fail);
        QString verdict = PositionStatusText(s.status);
        verdict[0] = verdict[0].toUpper();
        text(row, Verdict, verdict, m_formats.verdict[fail]);
        integer(row, Attempts, s.attempts.size(), fail);
        text(row, Record, newest ? AttemptRecordName(*newest) : QString(), m_formats.text[fail]);
        text(row, Technician, newest ? newest->placement.technician : QString(), m_formats.text[fail]);
        if (newest && newest->recordTimeMs) {
            const QDateTime t = QDateTime::fromMSecsSinceEpoch(*newest->recordTimeMs, Qt::UTC);
            lxw_datetime when{t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                              static_cast<double>(t.time().second())};
            Check(worksheet_write_datetime(m_sheet, row, Date, &when, m_formats.date[fail]), m_path);
        } else {
            text(row, Date, newest ? AttemptDateTime(*newest) : QString(), m_formats.text[fail]);
        }
    }

    lxw_worksheet *m_sheet;
    TFormats &m_formats;
    QString m_path;
};

void WriteSummary(lxw_worksheet *sheet, TFormats &formats, const TAsBuiltJob &job, const QString &path)
{
    lxw_row_t row = 0;
    Check(worksheet_set_column(sheet, 0, 0, 24, nullptr), path);
    Check(worksheet_set_column(sheet, 1, 8, 12, nullptr), path);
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
    put(1, AcceptanceLimitText(job.definition.limit));
    ++row;
    const QString dates = TAsBuiltJob::DateRange(job.states);
    put(0, QStringLiteral("Dates"), formats.bold);
    put(1, dates.isEmpty() ? QStringLiteral("none yet") : dates);
    row += 2;

    const QStringList heads{QStringLiteral("Closure"), QStringLiteral("Positions"), QStringLiteral("Done"),
                            QStringLiteral("Fail"), QStringLiteral("Unknown"), QStringLiteral("Planned")};
    for (int c = 0; c < heads.size(); ++c)
        put(c, heads.at(c), formats.header);
    TStatusCounts total;
    for (const TClosureCounts &c : CountsByClosure(job.states, &total)) {
        ++row;
        put(0, c.closure);
        count(1, c.counts.positions);
        count(2, c.counts.Of(PositionStatus::Pass) + c.counts.Of(PositionStatus::Fail) + c.counts.Of(PositionStatus::Unknown)
                     + c.counts.Of(PositionStatus::Extra));
        count(3, c.counts.Of(PositionStatus::Fail));
        count(4, c.counts.Of(PositionStatus::Unknown));
        count(5, c.counts.Of(PositionStatus::Planned));
    }
}

} // namespace

QStringList AsBuiltSheetNames(const TAsBuiltJob &job)
{
    TSheetNames names;
    names.Reserve(kSummarySheet);
    // Excel keeps this name for itself.
    names.Reserve(QStringLiteral("History"));
    QStringList sheets;
    for (const TAsBuiltClosure &closure : job.closures)
        sheets << names.Take(closure.name);
    return sheets;
}

void WriteAsBuiltXlsx(const QString &path, const TAsBuiltJob &job)
{
    const QByteArray file = QFile::encodeName(path);
    QByteArray tmpdir = QFile::encodeName(QFileInfo(path).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as written
    options.tmpdir = tmpdir.data();
    lxw_workbook *book = workbook_new_opt(file.constData(), &options);
    if (!book)
        throw EAppError(QStringLiteral("Cannot start the workbook %1").arg(QDir::toNativeSeparators(path)));
    try {
        TFormats formats(book);
        const QStringList sheets = AsBuiltSheetNames(job);
        for (qsizetype i = 0; i < job.closures.size(); ++i) {
            lxw_worksheet *sheet = workbook_add_worksheet(book, sheets.at(i).toUtf8().constData());
            if (!sheet)
                throw EAppError(QStringLiteral("Cannot add the sheet \"%1\" to %2").arg(sheets.at(i), QDir::toNativeSeparators(path)));
            TSheetWriter(sheet, formats, path).Write(job, job.closures.at(i));
        }
        lxw_worksheet *summary = workbook_add_worksheet(book, kSummarySheet.toUtf8().constData());
        WriteSummary(summary, formats, job, path);
    } catch (...) {
        workbook_close(book);
        throw;
    }
    Check(workbook_close(book), path);
}
