/*
 * Turns a format name into an exporter and runs it over a record source, into an open device or a
 * file. The folder functions load a source of their own and pass it to the record functions, which
 * make the exporter and hand it the source, the filter and a default sort. File output goes
 * through a QSaveFile, so the target is replaced only when the commit succeeds. Failures found
 * here are thrown as EAppError.
 */
#include "ReportExporter.h"

#include "AppError.h"
#include "FolderRecordSource.h"
#include "ReportExporters.h"

#include <QDir>
#include <QSaveFile>

QStringList ReportExporterNames()
{
    return {QStringLiteral("csv"), QStringLiteral("xlsx"), QStringLiteral("pdf")};
}

// Names match exactly, case included: "CSV" throws. A new format needs a branch here and an entry
// in ReportExporterNames, which the error message lists.
std::unique_ptr<TReportExporter> MakeReportExporter(const QString &name)
{
    if (name == QLatin1String("csv"))
        return MakeCsvExporter();
    if (name == QLatin1String("xlsx"))
        return MakeXlsxExporter();
    if (name == QLatin1String("pdf"))
        return MakePdfExporter();
    throw EAppError(QStringLiteral("Unknown report format \"%1\": use one of %2")
                        .arg(name, ReportExporterNames().join(QStringLiteral(", "))));
}

void WriteAll(QIODevice &out, const QByteArray &bytes)
{
    // A short write is no error yet; the next one tells the reason.
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = out.write(bytes.constData() + done, bytes.size() - done);
        // Zero ends the loop as well as -1: a device that takes nothing would otherwise keep it
        // running forever.
        if (written <= 0)
            throw EAppError(out.errorString());
        done += written;
    }
}

void ExportReportFile(const TReportExporter &exporter, const TReportInput &input, const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    // Unbuffered: a write that fails says why (a full disk, a size limit),
    // where a failing buffer flush at the end would not. Exporters write in
    // large pieces.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EAppError(QStringLiteral("Cannot create file \"%1\": %2").arg(shown, file.errorString()));
    try {
        exporter.Write(input, file);
    } catch (const EAppError &error) {
        // Only an EAppError gains the file's name. Any other exception passes through, and the
        // QSaveFile's destructor then discards the unfinished file.
        file.cancelWriting();
        // Both texts go into one arg call: with two chained calls, a path holding "%2" would have
        // the reason put into it.
        throw EAppError(QStringLiteral("Cannot write file \"%1\": %2").arg(shown, error.message()));
    }
    if (!file.commit())
        throw EAppError(QStringLiteral("Cannot write file \"%1\": %2").arg(shown, file.errorString()));
}

void ExportRecords(TRecordSource &source, const QString &format, const TReportFilter &filter, QIODevice &out)
{
    // The empty sort is column -1, ascending. The temporary exporter lives until Write has
    // returned.
    MakeReportExporter(format)->Write({source, filter, {}}, out);
}

void ExportRecordsToFile(TRecordSource &source, const QString &format, const TReportFilter &filter,
                         const QString &path)
{
    ExportReportFile(*MakeReportExporter(format), {source, filter, {}}, path);
}

void ExportFolder(const QString &dir, const QString &format, const TReportFilter &filter, QIODevice &out)
{
    // The report input holds only a reference to this local source, so an exporter must be done
    // with it when Write returns.
    TFolderRecordSource source;
    source.LoadDirectory(dir);
    ExportRecords(source, format, filter, out);
}

void ExportFolderToFile(const QString &dir, const QString &format, const TReportFilter &filter,
                        const QString &path)
{
    TFolderRecordSource source;
    source.LoadDirectory(dir);
    ExportRecordsToFile(source, format, filter, path);
}

QString FilterText(const TReportFilter &filter)
{
    // Parts keep this fixed order: a fiber type SM with onlyFailing set gives "fiber type SM; only
    // failing".
    QStringList parts;
    if (!filter.text.isEmpty())
        parts << QStringLiteral("name or fiber type holding \"%1\"").arg(filter.text);
    if (!filter.fiberType.isEmpty())
        parts << QStringLiteral("fiber type %1").arg(filter.fiberType);
    const auto day = [](const QDateTime &time) { return time.toString(QStringLiteral("yyyy/MM/dd HH:mm")); };
    if (filter.from && filter.to)
        parts << QStringLiteral("from %1 to %2").arg(day(*filter.from), day(*filter.to));
    else if (filter.from)
        parts << QStringLiteral("from %1").arg(day(*filter.from));
    else if (filter.to)
        parts << QStringLiteral("up to %1").arg(day(*filter.to));
    if (filter.onlyFailing)
        parts << QStringLiteral("only failing");
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral("; "));
}
