#include "ArchiveConnection.h"
#include "ArchiveJobSource.h"
#include "JobStore.h"
#include "PackageNames.h"
#include "PackageWriter.h"
#include "PackageZipStream.h"
#include "WebRequestValues.h"
#include "WebRoutes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace {

// How much of the file one write to the client carries.
constexpr qint64 kChunkBytes = 64 * 1024;

// `Content-Disposition: attachment` for `fileName` (already a safe file
// name): an ASCII name for old clients and the UTF-8 one (RFC 6266).
std::string Attachment(const QString &fileName)
{
    QByteArray ascii;
    for (const QChar c : fileName)
        ascii += c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\\')
            ? static_cast<char>(c.unicode())
            : '_';
    return "attachment; filename=\"" + ascii.toStdString() + "\"; filename*=UTF-8''"
        + QUrl::toPercentEncoding(fileName).toStdString();
}

// A download written by the writer `job export` uses, into a folder of its
// own that goes when the answer is sent (or the client went away).
struct TDownloadFile
{
    QTemporaryDir dir;
    QFile file;
};

// Writes the part `format` of the job (one closure's when `closure` is
// given) as `job export` does, from one snapshot of the archive, to
// `target`.
void WriteJobPart(TWebContext &context, PackageFormat format, const QString &job, const QString &closure,
                  const QString &target)
{
    TPackageRequest request;
    request.job = job;
    request.closure = closure;
    request.format = format;
    request.target = target;
    TArchiveConnection &archive = context.archive;
    archive.BeginSnapshot();
    try {
        TArchiveJobSource source(archive);
        TArchiveRecordBytes records(archive);
        WriteAsBuilt(source, records, request);
    } catch (const EJobMissing &missing) {
        archive.Rollback();
        throw EWebNotFound(missing.message());
    } catch (...) {
        archive.Rollback();
        throw;
    }
    archive.Rollback();
}

std::shared_ptr<TDownloadFile> NewDownload()
{
    auto download = std::make_shared<TDownloadFile>();
    if (!download->dir.isValid())
        throw EAppError(QStringLiteral("Cannot make a temporary folder for the download: %1")
                            .arg(download->dir.errorString()));
    return download;
}

void SetAttachment(httplib::Response &response, const QString &fileName)
{
    response.set_header("Content-Disposition", Attachment(fileName));
    response.set_header("Cache-Control", "no-store");
}

// Sends a part of the job in chunks of kChunkBytes with chunked transfer:
// the file is read a chunk at a time, never held whole.
void SendJobFile(httplib::Response &response, TWebContext &context, PackageFormat format, const QString &job,
                 const QString &closure, const QString &fileName, const char *contentType)
{
    auto download = NewDownload();
    const QString target = download->dir.filePath(fileName);
    WriteJobPart(context, format, job, closure, target);
    download->file.setFileName(target);
    if (!download->file.open(QIODevice::ReadOnly))
        throw EAppError(QStringLiteral("Cannot read %1: %2")
                            .arg(QDir::toNativeSeparators(target), download->file.errorString()));
    SetAttachment(response, fileName);
    response.set_chunked_content_provider(
        contentType,
        [download](size_t, httplib::DataSink &sink) {
            const QByteArray chunk = download->file.read(kChunkBytes);
            if (chunk.isEmpty()) {
                // A file that cannot be read to its end ends the answer
                // without its last chunk: the client sees it broken off
                // rather than whole.
                if (download->file.error() != QFileDevice::NoError || !download->file.atEnd())
                    return false;
                sink.done();
                return true;
            }
            return sink.write(chunk.constData(), static_cast<size_t>(chunk.size()));
        },
        [download](bool) { download->file.close(); });
}

// The package: written as a folder, then zipped while it is sent (no zip
// file on disk, never the whole zip in memory), with the entries `job
// export` puts in its zip. The folder goes when the answer ends, sent or
// not.
void SendPackage(httplib::Response &response, TWebContext &context, const QString &job)
{
    auto download = NewDownload();
    const QString folder = download->dir.filePath(QStringLiteral("package"));
    WriteJobPart(context, PackageFormat::Package, job, {}, folder);
    SetAttachment(response, SafeFileName(job, QStringLiteral(".zip")));
    response.set_chunked_content_provider(
        "application/zip",
        [download, folder](size_t, httplib::DataSink &sink) {
            // The whole zip in one call: the writer hands each piece to
            // the client as it is made. A file that cannot be read ends the
            // answer without its last chunk, so the client sees it broken
            // off rather than whole.
            try {
                if (!StreamFolderAsZip(folder, {}, [&sink](const char *data, size_t size) {
                        return sink.write(data, size);
                    }))
                    return false;
            } catch (...) {
                // Nothing may leave the server's writing thread.
                return false;
            }
            sink.done();
            return true;
        },
        [download](bool) { download->dir.remove(); });
}

void AddJobDownload(TWebRoutes &routes, const char *path, PackageFormat format, const char *suffix,
                    const char *contentType)
{
    routes.Get(path, [=](const httplib::Request &request, httplib::Response &response, TWebContext &context) {
        const QString job = RequiredWebValue(request, "job");
        if (format == PackageFormat::Package)
            SendPackage(response, context, job);
        else
            SendJobFile(response, context, format, job, {}, SafeFileName(job, QLatin1String(suffix)), contentType);
    });
}

} // namespace

void AddWebDownloadRoutes(TWebRoutes &routes)
{
    AddJobDownload(routes, "/download/package", PackageFormat::Package, ".zip", "application/zip");
    AddJobDownload(routes, "/download/csv", PackageFormat::Csv, ".csv", "text/csv; charset=utf-8");
    AddJobDownload(routes, "/download/xlsx", PackageFormat::Xlsx, ".xlsx",
                   "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    AddJobDownload(routes, "/download/geojson", PackageFormat::GeoJson, ".geojson", "application/geo+json");
    routes.Get("/download/closure-pdf",
               [](const httplib::Request &request, httplib::Response &response, TWebContext &context) {
                   const QString job = RequiredWebValue(request, "job");
                   const QString closure = RequiredWebValue(request, "closure");
                   SendJobFile(response, context, PackageFormat::Pdf, job, closure,
                               SafeFileName(job + QLatin1Char(' ') + closure, QStringLiteral(".pdf")),
                               "application/pdf");
               });
}
