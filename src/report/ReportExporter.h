#pragma once
// Writing the rows of a record source out as a file: one small interface
// that the CSV, Excel and PDF exporters implement, picked by name ("csv",
// "xlsx", "pdf") by the window and the command line alike.
#include "RecordSource.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

// The rows to export: those of the source that pass the filter, in order.
struct TReportInput
{
    TRecordSource &source;
    TReportFilter filter;
    TReportSort sort;
};

class TReportExporter
{
public:
    virtual ~TReportExporter() = default;
    virtual QString Name() const = 0;       // "csv"
    virtual QString FileFilter() const = 0; // for a save dialog: "CSV files (*.csv)"
    virtual QString Suffix() const = 0;     // "csv"
    // Writes the whole report to out, which is open for writing. Throws
    // EAppError with the reason when it cannot.
    virtual void Write(const TReportInput &input, QIODevice &out) const = 0;
};

QStringList ReportExporterNames();
// Throws EAppError naming the format when there is no such exporter.
std::unique_ptr<TReportExporter> MakeReportExporter(const QString &name);

// Writes the report to the file at path, whole or not at all: an earlier
// file of that name stays as it was until the new one is complete. Throws
// EAppError naming the file and the reason.
void ExportReportFile(const TReportExporter &exporter, const TReportInput &input, const QString &path);

// The one way to export without a window: the rows of any record source (a
// folder read with LoadDirectory, an archive snapshot) that pass the filter,
// in the record list's order, as "csv", "xlsx" or "pdf", to an open device
// or to a file (whole or not at all).
void ExportRecords(TRecordSource &source, const QString &format, const TReportFilter &filter, QIODevice &out);
void ExportRecordsToFile(TRecordSource &source, const QString &format, const TReportFilter &filter,
                         const QString &path);
// The same of every record file of dir that the record list would list,
// read now.
void ExportFolder(const QString &dir, const QString &format, const TReportFilter &filter, QIODevice &out);
void ExportFolderToFile(const QString &dir, const QString &format, const TReportFilter &filter,
                        const QString &path);

// Writes bytes to the device; throws EAppError with the device's reason
// when it takes fewer.
void WriteAll(QIODevice &out, const QByteArray &bytes);

// One line describing a filter for a report ("only failing; fiber type
// SM"), or "none".
QString FilterText(const TReportFilter &filter);
