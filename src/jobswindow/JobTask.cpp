/*
 * Runs the work on a worker thread while a local event loop keeps the caller's window alive, then
 * rethrows its exception in the caller's thread.
 */
#include "JobTask.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QThread>

#include <exception>

void RunOffWindowThread(QWidget *parent, const QString &what, const std::function<void()> &work)
{
    std::exception_ptr failure;
    QThread *worker = QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The worker uses this function's locals by reference, so it is joined before they go.
    const auto cleanUp = qScopeGuard([&] {
        worker->wait();
        delete worker;
    });
    QProgressDialog note(what, QString(), 0, 0, parent);
    note.setObjectName(QStringLiteral("DlgJobWait"));
    note.setWindowTitle(QStringLiteral("Job"));
    note.setWindowModality(Qt::WindowModal);
    note.setMinimumDuration(300);
    QEventLoop loop;
    // Connected before the start: quit is queued to this thread, so even work finished before exec
    // ends the loop.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}
