/*
 * Stores photo files in the archive and reads them back. A photo is one row with its facts and
 * thumbnail, plus its bytes as numbered chunks in a second table. Add checks the place once and
 * then hands each file to Store, which runs one transaction per file. EPhotoFileFailed marks
 * trouble with a single file, which Add records before going on; other exceptions end the whole
 * run. Reading is split the same way: ReadJobPhotos lists the rows, ReadJobPhotoFile delivers the
 * bytes chunk by chunk.
 */
#include "JobPhotos.h"

#include "AppError.h"
#include "ArchiveJobSource.h"
#include "JobRows.h"
#include "JobSettings.h"
#include "JobStore.h"
#include "PhotoFile.h"
#include "UAddrDef.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSysInfo>

namespace {

// PhotoOf reads these columns by position, so a change of order here needs the same change there.
// ReadJobPhotos appends the thumbnail as column 13, right after these.
const QString kPhotoColumns = QStringLiteral(
    "id, file_name, digest, closure, tray, format, size_bytes, taken_at, latitude, longitude, added_by, added_pc, "
    "added_at_ms");

// A missing value is bound as a null of type double, so it is stored as NULL and not as 0, which
// would be a real coordinate.
QVariant OptionalNumber(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

// A text never bound as SQL NULL: none is stored empty.
QString NotNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

TJobPhoto PhotoOf(const QSqlQuery &q)
{
    TJobPhoto p;
    p.id = q.value(0).toLongLong();
    p.fileName = q.value(1).toString();
    p.digest = q.value(2).toByteArray();
    p.closure = q.value(3).toString();
    // Photos of the closure as a whole are stored with a NULL tray, which becomes 0 here; Store
    // does the reverse.
    p.tray = q.value(4).isNull() ? 0 : q.value(4).toInt();
    p.format = q.value(5).toString();
    p.size = q.value(6).toLongLong();
    p.takenAt = q.value(7).toString();
    p.latitude = OptionalDouble(q.value(8));
    p.longitude = OptionalDouble(q.value(9));
    p.addedBy = q.value(10).toString();
    p.addedPc = q.value(11).toString();
    p.addedAtMs = q.value(12).toLongLong();
    return p;
}

// The closure as the job spells it, and the tray checked against it.
QString CheckedPlace(const QString &job, const TJobDefinition &definition, const QString &closure, int tray)
{
    for (const TJobClosure &c : definition.closures) {
        // Case and outer spaces in the request do not matter, and the job's own spelling is
        // returned. Asked for " c1 ", a job with closure "C1" gives "C1", which is what gets
        // stored.
        if (c.name.compare(closure.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        // Tray 0 stands for the whole closure, so there is no tray to look for.
        if (tray == 0)
            return c.name;
        for (const TJobTray &t : c.trays)
            if (t.number == tray)
                return c.name;
        throw EAppError(QStringLiteral("The closure %1 of job %2 has no tray %3; no photo was stored.")
                            .arg(c.name, job)
                            .arg(tray));
    }
    throw EAppError(QStringLiteral("The job %1 has no closure \"%2\"; no photo was stored.").arg(job, closure));
}

} // namespace

EPhotoFileFailed::EPhotoFileFailed(const QString &message) : EAppError(message) {}

QString TJobPhoto::TrayText() const
{
    return tray > 0 ? QStringLiteral("T%1").arg(tray) : QString();
}

QString TJobPhoto::PositionText() const
{
    return PhotoPositionText(latitude, longitude);
}

QString PhotoAddText(const QList<TPhotoAdded> &added)
{
    qint64 stored = 0, held = 0, failed = 0;
    for (const TPhotoAdded &a : added) {
        if (a.outcome == PhotoAddOutcome::Stored)
            ++stored;
        else if (a.outcome == PhotoAddOutcome::Duplicate)
            ++held;
        else
            ++failed;
    }
    return QStringLiteral("%1: %2 stored, %3 held already, %4 refused")
        .arg(Counted(added.size(), "photo", "photos"), CountText(stored), CountText(held), CountText(failed));
}

// Fills r in place and sets its outcome to Stored or Duplicate; a failure leaves by exception
// instead. The closure must already have gone through CheckedPlace.
void TJobPhotoStore::Store(qint64 jobId, const QString &closure, int tray, TPhotoAdded &r)
{
    const QString &path = r.path;
    TPhotoFileFacts facts;
    try {
        // Read once to know it (hash, EXIF, thumbnail), then again, a chunk
        // at a time, to store it: never the whole file at once.
        facts = ReadPhotoFile(path);
    } catch (const EAppError &error) {
        // The type is changed so that Add can tell a bad file, which it skips, from an archive
        // error, which it lets through.
        throw EPhotoFileFailed(error.message());
    }
    TJobPhoto &p = r.photo;
    p.fileName = QFileInfo(path).fileName();
    p.digest = facts.sha256;
    p.closure = closure;
    p.tray = tray;
    p.format = PhotoFormatText(facts.format);
    p.size = facts.size;
    p.takenAt = facts.exif.takenAt;
    p.latitude = facts.exif.latitude;
    p.longitude = facts.exif.longitude;
    p.addedBy = JobTechnician();
    p.addedPc = QSysInfo::machineHostName();
    p.addedAtMs = QDateTime::currentMSecsSinceEpoch();

    TArchiveTransaction transaction(m_c);
    // A photo is the same if its digest is already held for this job, whatever its name or place.
    // The conflict clause then inserts nothing and returns no row, so whether a row comes back
    // tells new from held.
    QSqlQuery insert = m_c.Exec(
        QStringLiteral("INSERT INTO job_photos (job_id, digest, file_name, closure, tray, format, size_bytes, taken_at, "
                       "latitude, longitude, added_by, added_pc, added_at_ms, thumbnail) VALUES (?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?) ON CONFLICT (job_id, digest) DO NOTHING RETURNING id"),
        {jobId, p.digest, p.fileName, p.closure, p.tray > 0 ? QVariant(p.tray) : QVariant(QMetaType::fromType<int>()),
         p.format, p.size, NotNull(p.takenAt), OptionalNumber(p.latitude), OptionalNumber(p.longitude),
         NotNull(p.addedBy), NotNull(p.addedPc), p.addedAtMs, facts.thumbnail});
    const bool stored = insert.next();
    if (stored)
        p.id = insert.value(0).toLongLong();
    insert.finish();
    if (!stored) {
        // For a duplicate, r.photo becomes the row already held, so the caller sees the name,
        // closure and tray it was first stored under, not those asked for now. The thumbnail is
        // not among the columns read.
        QSqlQuery held = m_c.Exec(
            QStringLiteral("SELECT %1 FROM job_photos WHERE job_id = ? AND digest = ?").arg(kPhotoColumns),
            {jobId, p.digest});
        if (held.next())
            p = PhotoOf(held);
        held.finish();
        transaction.Commit();
        r.outcome = PhotoAddOutcome::Duplicate;
        return;
    }
    QSqlQuery chunkInsert =
        m_c.Prepare(QStringLiteral("INSERT INTO job_photo_chunks (photo_id, seq, bytes) VALUES (?, ?, ?)"));
    int seq = 0;
    bool archiveFailed = false; // the archive's failure stops them all
    QByteArray again;
    try {
        again = ReadPhotoChunks(path, [&](const QByteArray &chunk) {
            // The flag is up only while the insert runs. If Run throws, it stays up and the
            // archive's error passes on unchanged; an error in reading the file finds it down and
            // counts against that file alone.
            archiveFailed = true;
            m_c.Run(chunkInsert, {p.id, seq++, chunk});
            archiveFailed = false;
        });
    } catch (const EAppError &error) {
        if (archiveFailed)
            throw;
        throw EPhotoFileFailed(error.message()); // the transaction is rolled back
    }
    chunkInsert.finish();
    // The facts come from the first reading and the chunks from the second. If the digests differ,
    // throwing before the commit keeps a row from being stored with bytes that do not match it.
    if (again != p.digest)
        throw EPhotoFileFailed(
            QStringLiteral("%1 changed while it was stored; it was not stored").arg(QDir::toNativeSeparators(path)));
    transaction.Commit();
    r.outcome = PhotoAddOutcome::Stored;
}

QList<TPhotoAdded> TJobPhotoStore::Add(const QString &job, const QStringList &paths, const TPhotoAddOptions &options)
{
    // Job, closure and tray are settled before the loop, so a wrong place throws before any file
    // is read.
    const TJobDefinition definition = TArchiveJobSource(m_c).Definition(job);
    const QString closure = CheckedPlace(job, definition, options.closure, options.tray);
    const qint64 jobId = TJobStore(m_c).JobId(job);

    QList<TPhotoAdded> results;
    for (const QString &path : paths) {
        // Cancelling takes effect between files: the one under way is finished, those already
        // stored stay, and the paths not reached have no entry in the results.
        if (options.cancel && options.cancel->load())
            break;
        TPhotoAdded r;
        r.path = path;
        try {
            Store(jobId, closure, options.tray, r);
        } catch (const EPhotoFileFailed &error) {
            // That file only: nothing of it was stored, the rest go on.
            r.outcome = PhotoAddOutcome::Failed;
            r.error = error.message();
        }
        results.append(r);
        // Failed and duplicate files count as progress too.
        if (options.progress)
            options.progress(results.size(), paths.size());
    }
    return results;
}

QList<TJobPhoto> ReadJobPhotos(TArchiveConnection &c, const QString &job, bool thumbnails, const QString &closure)
{
    const qint64 jobId = TJobStore(c).JobId(job);
    QString sql = QStringLiteral("SELECT %1%2 FROM job_photos WHERE job_id = ?")
                      .arg(kPhotoColumns, thumbnails ? QStringLiteral(", thumbnail") : QString());
    QVariantList values{jobId};
    // An empty closure means the photos of all closures. A given one is passed as it is, without
    // the trimming of CheckedPlace.
    if (!closure.isEmpty()) {
        sql += QStringLiteral(" AND closure = ?");
        values << closure;
    }
    // COALESCE places photos of the closure as a whole, whose tray is NULL, before those of its
    // trays, without depending on how a database sorts NULL.
    QSqlQuery q = c.Exec(sql + QStringLiteral(" ORDER BY closure, COALESCE(tray, 0), id"), values);
    QList<TJobPhoto> photos;
    while (q.next()) {
        photos.append(PhotoOf(q));
        if (thumbnails)
            photos.last().thumbnail = q.value(13).toByteArray();
    }
    return photos;
}

void ReadJobPhotoFile(TArchiveConnection &c, qint64 photoId, const std::function<void(const QByteArray &chunk)> &take)
{
    // A chunk a query: a server's driver would otherwise fetch every chunk
    // of the photo before handing over the first.
    QSqlQuery read = c.Prepare(QStringLiteral("SELECT bytes FROM job_photo_chunks WHERE photo_id = ? AND seq = ?"));
    int seq = 0;
    for (;; ++seq) {
        c.Run(read, {photoId, seq});
        // Store numbers the chunks from 0 without gaps, so the first number without a row is the
        // end of the photo.
        if (!read.next())
            break;
        const QByteArray chunk = read.value(0).toByteArray();
        // The chunk is taken out and the query finished before the callback runs, so no result is
        // left open while the callback works.
        read.finish();
        take(chunk);
    }
    read.finish();
    // Not even chunk 0 was found, so the caller gets an error and not a file that looks empty;
    // take has not been called.
    if (seq == 0)
        throw EAppError(QStringLiteral("The archive %1 holds no bytes of photo %2").arg(c.Where()).arg(photoId));
}
