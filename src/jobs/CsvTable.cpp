/*
 * Takes CSV text apart into rows that carry the line they began on, and brings column headings to
 * a common spelling. The text is decoded and the separator chosen from its first line, then one
 * pass over the characters fills field, row and table in turn. The limits on size are checked
 * along the way, so an oversized file fails with a line number before it is read to the end.
 */
#include "TableFile.h"

#include "AppError.h"
#include "JobNames.h"
#include "UAddrDef.h"

namespace {

QString DecodeText(QByteArray bytes)
{
    // Left in, the UTF-8 byte order mark would become part of the first heading and keep it from
    // matching.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return ShowText(bytes);
}

// A semicolon is used only if the first line has one and no comma: "a;b" is split at ";", but
// "a;b,c" at ",".
QChar SeparatorOf(const QString &text)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    const QString first = end < 0 ? text : text.left(end);
    return !first.contains(QLatin1Char(',')) && first.contains(QLatin1Char(';')) ? QLatin1Char(';')
                                                                                  : QLatin1Char(',');
}

} // namespace

QList<TTableRow> ReadCsvTable(const QByteArray &bytes)
{
    const QString text = DecodeText(bytes);
    const QChar separator = SeparatorOf(text);
    QList<TTableRow> rows;
    TTableRow row{1, {}};
    QString field;
    int line = 1;
    int quoteLine = 0; // where an open quote began; 0: none open
    bool rowHasText = false;
    qsizetype cells = 0;
    const auto checkField = [&] {
        if (field.size() > kMaxCellChars)
            throw EAppError(QStringLiteral("line %1: a field (\"%2\") is longer than %3 characters, more than a "
                                           "spreadsheet's cell holds")
                                .arg(row.line)
                                .arg(ShortQuote(field))
                                .arg(kMaxCellChars));
    };
    const auto endField = [&] {
        checkField();
        if (row.cells.size() == kMaxTableColumns)
            throw EAppError(QStringLiteral("line %1: more than %2 fields, beyond column XFD, a spreadsheet's last")
                                .arg(row.line)
                                .arg(kMaxTableColumns));
        if (++cells > kMaxTableCells)
            throw EAppError(QStringLiteral("line %1: the file holds more than %2 fields, far more than a plan needs")
                                .arg(row.line)
                                .arg(kMaxTableCells));
        row.cells << field;
        field.clear();
    };
    // A blank line adds no row and gives its cell back to the total, yet still counts as a line,
    // so later messages name the right one. A line holding just "" or a lone separator is kept.
    const auto endRow = [&] {
        endField();
        if (!(rowHasText || row.cells.size() > 1 || !row.cells.first().isEmpty()))
            cells -= row.cells.size();
        else if (row.line > kMaxTableRows)
            throw EAppError(QStringLiteral("line %1 lies beyond line %2, a spreadsheet's last").arg(row.line).arg(kMaxTableRows));
        else
            rows.append(row);
        row = TTableRow{line, {}};
        rowHasText = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Checked at each character, so a quote left open in a huge file stops soon after the
        // limit instead of gathering the rest into one field.
        checkField();
        if (quoteLine) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one: "a""b" gives a"b. The second is
                // skipped so that it does not close the field.
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoteLine = 0;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoteLine = line;
            rowHasText = true;
        } else if (c == separator) {
            endField();
        } else if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
            continue;
        } else if (c == QLatin1Char('\n')) {
            // Counted before endRow, which gives the new row the current line number.
            ++line;
            endRow();
        } else {
            field += c;
        }
    }
    if (quoteLine) {
        checkField();
        throw EAppError(QStringLiteral("line %1: a quote (\") is opened but never closed").arg(quoteLine));
    }
    // The last line may lack its line feed, and its row is closed here.
    if (!field.isEmpty() || !row.cells.isEmpty())
        endRow();
    return rows;
}

// Leaves out spaces, underscores and hyphens, ignores case and takes American spellings as
// British: "Fiber_Count" and "fibre count" both give "fibrecount".
QString TableHeaderKey(const QString &text)
{
    QString key;
    for (const QChar c : text)
        if (!c.isSpace() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            key += c.toLower();
    key.replace(QLatin1String("fiber"), QLatin1String("fibre"));
    key.replace(QLatin1String("color"), QLatin1String("colour"));
    return key;
}
