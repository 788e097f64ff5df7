// The archive's photos of a job, as its readers (the package) see them.
#include "ArchiveJobSource.h"

#include "JobPhotos.h"

QList<TJobPhoto> TArchiveJobSource::Photos(const QString &job, const QString &closure)
{
    return ReadJobPhotos(m_c, job, true, closure);
}

void TArchiveJobSource::PhotoFile(qint64 photoId, const std::function<void(const QByteArray &chunk)> &take)
{
    ReadJobPhotoFile(m_c, photoId, take);
}
