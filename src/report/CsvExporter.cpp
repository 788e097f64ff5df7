// CSV as a spreadsheet program on Windows opens it without asking: UTF-8
// with a byte-order mark, comma separated, a header row, fields quoted where
// they hold a comma, a quote or a line break (RFC 4180), CR LF line ends.
#include "ReportExporters.h"

namespace {

void AppendField(QByteArray &out, const QString &text)
{
    const QByteArray field = text.toUtf8();
    const bool quote = field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n');
    if (!quote) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

class TCsvExporter : public TReportExporter
{
public:
    QString Name() const override { return QStringLiteral("csv"); }
    QString FileFilter() const override { return QStringLiteral("CSV files (*.csv)"); }
    QString Suffix() const override { return QStringLiteral("csv"); }

    void Write(const TReportInput &input, QIODevice &out) const override
    {
        QByteArray buffer("\xEF\xBB\xBF");
        for (int column = 0; column < ReportColumn::Count; ++column) {
            if (column > 0)
                buffer += ',';
            AppendField(buffer, ColumnTitle(column));
        }
        buffer += "\r\n";
        ForEachRow(input.source, input.filter, input.sort, [&](const TReportRow &row) {
            for (int column = 0; column < ReportColumn::Count; ++column) {
                if (column > 0)
                    buffer += ',';
                AppendField(buffer, row.Text(column));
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
