#pragma once
// A table as a spreadsheet or a CSV file holds it: rows of texts, each with
// the line (CSV) or row number (Excel) a person finds it under.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TTableRow
{
    int line = 0;
    QStringList cells;
};

// A spreadsheet's own bounds (column XFD, row 1,048,576, 32,767 characters
// a cell): a file beyond them was made by no spreadsheet and is refused.
// The bound on cells keeps any table read in bounded memory (empty cells
// before a far one count): a splice plan needs a few per position.
constexpr int kMaxTableColumns = 16384;
constexpr int kMaxTableRows = 1048576;
constexpr int kMaxCellChars = 32767;
constexpr qsizetype kMaxTableCells = 2000000;
// A table file larger than this is no plan (a plan of 100,000 positions
// takes a few MB); it is refused before it is read.
constexpr qint64 kMaxTableFileBytes = 64 * 1024 * 1024;

// RFC 4180: fields separated by commas (by semicolons in a file whose first
// line has none but holds semicolons, as spreadsheets write it in some
// languages), quoted with '"' where a field holds one of those, a quote
// ("" inside quotes) or a line break; lines end with CR LF or LF. UTF-8
// with or without a byte-order mark (else read as the splicer's texts
// are). A row's line is the line it starts on. Throws EAppError naming the
// line of a quote that is never closed or of a row beyond the bounds above.
QList<TTableRow> ReadCsvTable(const QByteArray &bytes);

// The first sheet of an .xlsx workbook (a zip of XML, read with libzip and
// QXmlStreamReader): texts as shown, numbers as the sheet stores them (a
// whole number without decimals), with the sheet's row numbers. Throws
// EAppError naming the file and what is wrong with it: also a cell beyond
// the bounds above, or a part that inflates far beyond its compressed size
// (a zip bomb).
QList<TTableRow> ReadXlsxTable(const QString &path);
// The same of a workbook's bytes; `shown` names it in errors.
QList<TTableRow> ReadXlsxTable(const QByteArray &bytes, const QString &shown);

// A workbook's first sheet of a name not in `alsoNamed` (first in the
// list), then the sheets named in `alsoNamed` (case and surrounding blanks
// ignored), in the workbook's order.
struct TSheetTable
{
    QString name;
    QList<TTableRow> rows;
};
QList<TSheetTable> ReadXlsxSheets(const QByteArray &bytes, const QString &shown, const QStringList &alsoNamed);
// A table file's bytes, refused unread when larger than kMaxTableFileBytes
// (EAppError naming the file).
QByteArray ReadTableFileBytes(const QString &path);

// "Cable A", "CABLE_A", "fiber-a" -> "cablea"/"fibrea": a header cell as
// compared with a column's name ("color" reads as "colour").
QString TableHeaderKey(const QString &text);

// A .csv or .xlsx file by its name's ending; throws EAppError naming the
// file when it cannot be read or is neither.
QList<TTableRow> ReadTableFile(const QString &path);
