// The matrix window's photos: "Add photos..." of the closure shown, the
// work off the window's thread (PhotoAddTask.h), then its strip read again.
#include "AsBuiltWindows.h"

#include "PhotoAddTask.h"
#include "TFrmSpliceMatrix.h"

#include <QFileDialog>
#include <QMessageBox>

// Does nothing while no matrix window exists, or when the user picks no file. The message box
// comes up only if at least one file failed, and then reports on the whole run; otherwise the
// strip read again is the only answer.
void TAsBuiltWindows::AddPhotos(const QString &closure, int tray)
{
    if (!m_matrix)
        return;
    const QStringList paths = QFileDialog::getOpenFileNames(
        m_matrix,
        tray > 0 ? QStringLiteral("Add photos of closure %1, tray %2").arg(closure).arg(tray)
                 : QStringLiteral("Add photos of closure %1").arg(closure),
        QString(),
        QStringLiteral("Photos (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG);;All files (*)"));
    if (paths.isEmpty())
        return;
    const QList<TPhotoAdded> added = AddPhotosOf(closure, tray, paths);
    bool refused = false;
    for (const TPhotoAdded &a : added)
        refused = refused || a.outcome == PhotoAddOutcome::Failed;
    if (refused)
        QMessageBox::warning(m_matrix, QStringLiteral("Photos"), PhotoAddReport(added));
}

// Takes the job from the matrix window, before the run starts; the closure and tray come from the
// caller.
QList<TPhotoAdded> TAsBuiltWindows::AddPhotosOf(const QString &closure, int tray, const QStringList &paths)
{
    const QString job = m_matrix ? m_matrix->Job() : QString();
    TPhotoAddOptions where;
    where.closure = closure;
    where.tray = tray;
    const QList<TPhotoAdded> added = RunPhotoAdd(m_matrix, m_settings, job, where, paths);
    // Read again whatever the outcome: a run that failed or was cancelled part way may still have
    // stored some of the files.
    Refresh();
    return added;
}
