/*
 * Runs the storing of photo files behind a window-modal progress dialog and words the result for a
 * message box. The work opens an archive of its own, so it shares no connection with the windows,
 * and passes the task's cancel flag and progress callback on to the photo store.
 */
#include "PhotoAddTask.h"

#include "Archive.h"
#include "FilesTaskProgress.h"

#include <QProgressDialog>

QList<TPhotoAdded> RunPhotoAdd(QWidget *parent, const TArchiveSettings &settings, const QString &job,
                               const TPhotoAddOptions &where, const QStringList &paths)
{
    QProgressDialog progress(QStringLiteral("Adding %1 to %2, closure %3...")
                                 .arg(paths.size() == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(paths.size()),
                                      job, where.closure),
                             QStringLiteral("Cancel"), 0, int(paths.size()), parent);
    progress.setObjectName(QStringLiteral("DlgPhotoAdd"));
    progress.setWindowTitle(QStringLiteral("Photos"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setValue(0);

    QList<TPhotoAdded> added;
    // The lambda writes to locals by reference and the list is returned right after, so
    // RunFilesTask must not return before the work has ended.
    RunFilesTask(progress, [&](const std::atomic<bool> &cancel, const TFilesProgress &report) {
        TArchive archive(settings);
        TPhotoAddOptions options = where;
        options.cancel = &cancel;
        options.progress = report;
        added = TJobPhotoStore(archive.Connection()).Add(job, paths, options);
    });
    return added;
}

// With one failure among three files this gives two lines: the summary sentence, then that file's
// error.
QString PhotoAddReport(const QList<TPhotoAdded> &added)
{
    QStringList lines{PhotoAddText(added) + QLatin1Char('.')};
    for (const TPhotoAdded &a : added)
        if (a.outcome == PhotoAddOutcome::Failed)
            lines << a.error;
    return lines.join(QLatin1Char('\n'));
}
