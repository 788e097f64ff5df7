#include "TraceImportTask.h"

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
    progress.setMinimumDuration(300);
    progress.setValue(0);

    std::atomic<bool> cancel{false};
    std::exception_ptr failure;
    QList<TTraceImported> imported;
    QPointer<QProgressDialog> shown(&progress);
    QThread *worker = QThread::create([&] {
        try {
            TArchive archive(settings);
            TTraceImportOptions options;
            options.hand = hand;
            options.cancel = &cancel;
            options.progress = [&](qint64 done, qint64) {
                QMetaObject::invokeMethod(&progress, [shown, done] {
                    if (shown)
                        shown->setValue(int(done));
                });
            };
            imported = TJobTraceStore(archive.Connection()).Import(job, paths, options);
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
    return imported;
}
