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

// RFC 4180: fields separated by commas (by semicolons in a file whose first
// line has none but holds semicolons, as spreadsheets write it in some
// languages), quoted with '"' where a field holds one of those, a quote
// ("" inside quotes) or a line break; lines end with CR LF or LF. UTF-8
// with or without a byte-order mark (else read as the splicer's texts
// are). A row's line is the line it starts on. Throws EAppError naming the
// line of a quote that is never closed.
QList<TTableRow> ReadCsvTable(const QByteArray &bytes);

// The first sheet of an .xlsx workbook (a zip of XML, read with libzip and
// QXmlStreamReader): texts as shown, numbers as the sheet stores them (a
// whole number without decimals), with the sheet's row numbers. Throws
// EAppError naming the file and what is wrong with it.
QList<TTableRow> ReadXlsxTable(const QString &path);

// A .csv or .xlsx file by its name's ending; throws EAppError naming the
// file when it cannot be read or is neither.
QList<TTableRow> ReadTableFile(const QString &path);
