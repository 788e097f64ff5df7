/*
 * Runs work on a worker thread while a local event loop keeps the calling thread handling events.
 * Cancelling travels to the worker through an atomic flag, progress comes back as calls queued to
 * the dialog, and an exception is held until the thread has ended.
 */
#include "FilesTaskProgress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QThread>

#include <exception>

void RunFilesTask(QProgressDialog &progress,
                  const std::function<void(const std::atomic<bool> &cancel, const TFilesProgress &report)> &work)
{
    std::atomic<bool> cancel{false};
    std::exception_ptr failure;
    QPointer<QProgressDialog> shown(&progress);
    const TFilesProgress report = [&progress, shown](qint64 done, qint64) {
        QMetaObject::invokeMethod(&progress, [shown, done] {
            if (shown)
                shown->setValue(int(done));
        });
    };
    QThread *worker = QThread::create([&] {
        try {
            work(cancel, report);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Runs on every way out: the worker refers to this function's locals, so it must end before
    // they do.
    const auto cleanUp = qScopeGuard([&] {
        cancel = true;
        worker->wait();
        delete worker;
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&cancel] { cancel = true; });
    QEventLoop loop;
    // The quit arrives queued in this thread, so work that ends before exec() still stops the
    // loop.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    // The progress updates still queued would reach a dialog about to go.
    QCoreApplication::removePostedEvents(&progress, QEvent::MetaCall);
    if (failure)
        std::rethrow_exception(failure);
}
