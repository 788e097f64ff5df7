#include "PhotoAddTask.h"

#include "Archive.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <exception>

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

    std::atomic<bool> cancel{false};
    std::exception_ptr failure;
    QList<TPhotoAdded> added;
    QPointer<QProgressDialog> shown(&progress);
    QThread *worker = QThread::create([&] {
        try {
            TArchive archive(settings);
            TPhotoAddOptions options = where;
            options.cancel = &cancel;
            options.progress = [&](qint64 done, qint64) {
                QMetaObject::invokeMethod(&progress, [shown, done] {
                    if (shown)
                        shown->setValue(int(done));
                });
            };
            added = TJobPhotoStore(archive.Connection()).Add(job, paths, options);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    const auto cleanUp = qScopeGuard([&] {
        cancel = true;
        worker->wait();
        delete worker;
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&cancel] { cancel = true; });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    // The progress updates still queued would reach a dialog about to go.
    QCoreApplication::removePostedEvents(&progress, QEvent::MetaCall);
    if (failure)
        std::rethrow_exception(failure);
    return added;
}

QString PhotoAddReport(const QList<TPhotoAdded> &added)
{
    QStringList lines{PhotoAddText(added) + QLatin1Char('.')};
    for (const TPhotoAdded &a : added)
        if (a.outcome == PhotoAddOutcome::Failed)
            lines << a.error;
    return lines.join(QLatin1Char('\n'));
}
