#pragma once
// Importing OTDR traces into a job from the window: on a thread of its own,
// with a progress dialog counting the files, which can cancel between
// files (what was stored stays).
#include "ArchiveSettings.h"
#include "JobTraceStore.h"

class QWidget;

QList<TTraceImported> RunTraceImport(QWidget *parent, const TArchiveSettings &settings, const QString &job,
                                     const QStringList &paths, const THandTie &hand);
