#include "WebPages.h"

#include "JobPhotos.h"
#include "JobStore.h"
#include "WebRoutes.h"

TJobPhoto FindWebPhoto(TWebContext &context, const QString &job, qint64 id, bool thumbnail)
{
    // Through the job's own list: an id of another job's photo is not found,
    // whatever the login may read.
    QList<TJobPhoto> photos;
    try {
        photos = ReadJobPhotos(context.archive, job, thumbnail);
    } catch (const EJobMissing &) {
        throw EWebNotFound(QStringLiteral("There is no job \"%1\".").arg(job));
    }
    for (const TJobPhoto &photo : photos)
        if (photo.id == id)
            return photo;
    throw EWebNotFound(QStringLiteral("The job \"%1\" has no photo %2.").arg(job, QString::number(id)));
}

QByteArray PhotoContentType(const TJobPhoto &photo)
{
    return photo.format.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0 ? QByteArrayLiteral("image/png")
                                                                                : QByteArrayLiteral("image/jpeg");
}
