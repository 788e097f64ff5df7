#pragma once
// The exporters behind MakeReportExporter.
#include "ReportExporter.h"

std::unique_ptr<TReportExporter> MakeCsvExporter();
std::unique_ptr<TReportExporter> MakeXlsxExporter();
std::unique_ptr<TReportExporter> MakePdfExporter();

// What every CSV for people begins with, the records table's and the
// job's alike: UTF-8's byte-order mark, without which a spreadsheet reads
// the bytes in the PC's own code page and garbles names and "°".
QByteArray CsvByteOrderMark();
// Appends one CSV field (RFC 4180 quoting; a text a spreadsheet would
// compute as a formula kept as text), as every CSV of the program writes it.
void AppendCsvField(QByteArray &out, const QString &text);
// A field as it was before AppendCsvField guarded it: the apostrophe in
// front of a formula's first character taken off again. (A text that began
// with such an apostrophe itself reads one shorter: names do not.)
QString CsvFieldUnguarded(const QString &field);
// The fields as one line of CSV, each as AppendCsvField writes it, ended by CRLF.
void AppendCsvRow(QByteArray &out, const QStringList &fields);
