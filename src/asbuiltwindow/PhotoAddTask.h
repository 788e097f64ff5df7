#pragma once
// Adding photos to a job from the window: on a thread of its own, with a
// progress dialog counting the files, which can cancel between files (what
// was stored stays).
#include "ArchiveSettings.h"
#include "JobPhotos.h"

class QWidget;

QList<TPhotoAdded> RunPhotoAdd(QWidget *parent, const TArchiveSettings &settings, const QString &job,
                               const TPhotoAddOptions &where, const QStringList &paths);

// What became of them, for a message box: the count, then each refusal.
QString PhotoAddReport(const QList<TPhotoAdded> &added);
