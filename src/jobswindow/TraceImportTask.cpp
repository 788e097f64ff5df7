/*
 * Runs the import of trace files into a job as a files task behind a window-modal progress dialog
 * and returns what became of the files.
 */
#include "TraceImportTask.h"

#include "Archive.h"
#include "FilesTaskProgress.h"

#include <QProgressDialog>

QList<TTraceImported> RunTraceImport(QWidget *parent, const TArchiveSettings &settings, const QString &job,
                                     const QStringList &paths, const THandTie &hand)
{
    QProgressDialog progress(QStringLiteral("Importing %1 into %2...").arg(paths.size() == 1 ? QStringLiteral("1 trace")
                                                                                            : QStringLiteral("%1 traces").arg(paths.size()),
                                                                        job),
                             QStringLiteral("Cancel"), 0, int(paths.size()), parent);
    progress.setObjectName(QStringLiteral("DlgTraceImport"));
    progress.setWindowTitle(QStringLiteral("OTDR traces"));
    progress.setWindowModality(Qt::WindowModal);
    // An import expected to finish within 300 ms shows no dialog, which avoids a brief flash.
    progress.setMinimumDuration(300);
    progress.setValue(0);

    QList<TTraceImported> imported;
    RunFilesTask(progress, [&](const std::atomic<bool> &cancel, const TFilesProgress &report) {
        // Opened inside the task, so the connection is made and used on the same thread.
        TArchive archive(settings);
        TTraceImportOptions options;
        options.hand = hand;
        // The store gets a pointer to the task's own flag, so a Cancel pressed during the import
        // is visible to it.
        options.cancel = &cancel;
        options.progress = report;
        imported = TJobTraceStore(archive.Connection()).Import(job, paths, options);
    });
    return imported;
}
