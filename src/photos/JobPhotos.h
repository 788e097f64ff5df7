#pragma once
// A job's photos of its closures and trays in the archive (either back
// end): the crew's evidence of what it built. Each file is kept once per
// job by its SHA-256, with when and where its camera says it was taken, a
// thumbnail, and who added it, when, from which PC; its bytes are stored and
// read back in chunks, never whole. On the caller's thread, with the
// caller's connection.
#include "AppError.h"
#include "ArchiveConnection.h"
#include "JobPhoto.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>


enum class PhotoAddOutcome {
    Stored,    // new in the job
    Duplicate, // the job held the same file already
    Failed,    // refused or unreadable; nothing of it stored
};

struct TPhotoAdded
{
    QString path;
    PhotoAddOutcome outcome = PhotoAddOutcome::Failed;
    QString error;   // why it failed, naming the file
    TJobPhoto photo; // what the job holds of it
};

struct TPhotoAddOptions
{
    QString closure; // one the job has (its case need not match)
    int tray = 0;    // 0: none; else one of the closure's trays
    // After every file: the files done and the files in all.
    std::function<void(qint64 done, qint64 total)> progress;
    const std::atomic<bool> *cancel = nullptr; // looked at between files
};

// "3 photos: 2 stored, 1 held already, 0 refused".
QString PhotoAddText(const QList<TPhotoAdded> &added);

// A photo file that could not be stored (no photo, unreadable, changed
// while stored), as against the archive failing.
class EPhotoFileFailed : public EAppError
{
public:
    explicit EPhotoFileFailed(const QString &message);
};

class TJobPhotoStore
{
public:
    explicit TJobPhotoStore(TArchiveConnection &connection) : m_c(connection) {}

    // Stores the files, each in a transaction of its own. A file that is no
    // JPEG or PNG, or cannot be read, is answered as Failed and the rest go
    // on. Throws EJobMissing, EAppError for a closure or tray the job lacks
    // (then nothing was stored), and when the archive cannot be used.
    QList<TPhotoAdded> Add(const QString &job, const QStringList &paths, const TPhotoAddOptions &options);

private:
    // One file, in a transaction of its own. Throws EPhotoFileFailed.
    void Store(qint64 jobId, const QString &closure, int tray, TPhotoAdded &added);

    TArchiveConnection &m_c;
};

// The job's photos, by closure, tray and id; with their thumbnails when
// asked. `closure` empty: all. Throws EJobMissing.
QList<TJobPhoto> ReadJobPhotos(TArchiveConnection &connection, const QString &job, bool thumbnails,
                               const QString &closure = {});
// A photo's file in its chunks, in order. Throws EAppError when the archive
// holds no bytes of it.
void ReadJobPhotoFile(TArchiveConnection &connection, qint64 photoId,
                      const std::function<void(const QByteArray &chunk)> &take);
