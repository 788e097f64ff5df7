// CSV as a spreadsheet program on Windows opens it without asking: UTF-8
// with a byte-order mark, comma separated, a header row, fields quoted where
// they hold a comma, a quote or a line break (RFC 4180), CR LF line ends.
// A text a spreadsheet would take for a formula is written so it shows as
// text, and the date-time in the form every spreadsheet reads as a date.
#include "ReportExporters.h"

namespace {

// A spreadsheet computes a cell that begins with one of these ("=1+41"
// shows 42, "@SUM(...)", "-2+3"); a tab or CR in front hides one from the eye.
bool FormulaStart(char c)
{
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// A plain number as written, sign included ("-0.02", "-3"): what a reader
// wants to stay a number.
bool PlainNumber(const QByteArray &field)
{
    return static_cast<uchar>(field.front()) > 32 && static_cast<uchar>(field.back()) > 32
        && ParseReportNumber(field).has_value();
}

} // namespace

QByteArray CsvByteOrderMark()
{
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

void AppendCsvField(QByteArray &out, const QString &text)
{
    const QByteArray field = text.toUtf8();
    // The usual guard: a leading apostrophe inside the quotes, which the
    // spreadsheet shows as text and a reader sees as what was written.
    const bool formula = !field.isEmpty() && FormulaStart(field.front()) && !PlainNumber(field);
    const bool quote =
        formula || field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n');
    if (!quote) {
        out += field;
        return;
    }
    out += '"';
    if (formula)
        out += '\'';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

QString CsvFieldUnguarded(const QString &field)
{
    if (field.size() >= 2 && field.at(0) == QLatin1Char('\'') && field.at(1).unicode() < 128
        && FormulaStart(static_cast<char>(field.at(1).unicode())))
        return field.mid(1);
    return field;
}

void AppendCsvRow(QByteArray &out, const QStringList &fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        AppendCsvField(out, fields.at(i));
    }
    out += "\r\n";
}

namespace {

// ISO 8601 ("2026-11-02 07:37:00") where the list's date-time reads as one;
// else as the list shows it.
QString CsvDateTime(const TReportRow &row)
{
    if (const std::optional<QDateTime> time = ParseRecordTime(row.Cell(ReportColumn::DateTime)))
        return time->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return row.Text(ReportColumn::DateTime);
}

class TCsvExporter : public TReportExporter
{
public:
    QString Name() const override { return QStringLiteral("csv"); }
    QString FileFilter() const override { return QStringLiteral("CSV files (*.csv)"); }
    QString Suffix() const override { return QStringLiteral("csv"); }

    void Write(const TReportInput &input, QIODevice &out) const override
    {
        QByteArray buffer = CsvByteOrderMark();
        for (int column = 0; column < ReportColumn::Count; ++column) {
            if (column > 0)
                buffer += ',';
            AppendCsvField(buffer, ColumnTitle(column));
        }
        buffer += "\r\n";
        ForEachRow(input.source, input.filter, input.sort, [&](const TReportRow &row) {
            for (int column = 0; column < ReportColumn::Count; ++column) {
                if (column > 0)
                    buffer += ',';
                AppendCsvField(buffer, column == ReportColumn::DateTime ? CsvDateTime(row) : row.Text(column));
            }
            buffer += "\r\n";
            if (buffer.size() >= 1 << 16) {
                WriteAll(out, buffer);
                buffer.clear();
            }
        });
        WriteAll(out, buffer);
    }
};

} // namespace

std::unique_ptr<TReportExporter> MakeCsvExporter()
{
    return std::make_unique<TCsvExporter>();
}
