#include "WindowArchiveReader.h"

#include "AppError.h"
#include "Archive.h"

#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <exception>

namespace {

// A read that takes longer than this shows its note.
constexpr int kNoteAfterMs = 300;
// How long closing waits for a read still running before it lets it go.
constexpr int kLetGoAfterMs = 500;

// Whether a connection that failed a read still answers: a failure of the
// read itself (no such job) leaves it answering, a server gone does not.
bool Answers(TArchive &archive)
{
    try {
        archive.Connection().Scalar(QStringLiteral("SELECT 1"));
        return true;
    } catch (const EAppError &) {
        return false;
    }
}

} // namespace

TWindowArchiveWorker::TWindowArchiveWorker() = default;
TWindowArchiveWorker::~TWindowArchiveWorker() = default;

void TWindowArchiveWorker::Read(const TArchiveSettings &settings, const std::function<void(TArchive &)> &read)
{
    const bool kept = m_archive != nullptr;
    if (!kept)
        m_archive = std::make_unique<TArchive>(settings);
    try {
        read(*m_archive);
        return;
    } catch (const EAppError &) {
        const bool answers = Answers(*m_archive);
        if (!answers)
            m_archive.reset();
        // A fresh connection failed on its own: opening another would too.
        if (answers || !kept)
            throw;
    }
    m_archive = std::make_unique<TArchive>(settings);
    try {
        read(*m_archive);
    } catch (const EAppError &) {
        if (!Answers(*m_archive))
            m_archive.reset();
        throw;
    }
}

void TWindowArchiveWorker::Close()
{
    m_archive.reset();
}

TWindowArchiveReader::TWindowArchiveReader()
{
    // No parent: a worker that hangs on the archive may outlive the reader.
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("as-built reads"));
    m_worker = new TWindowArchiveWorker;
    m_worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

TWindowArchiveReader::~TWindowArchiveReader()
{
    m_thread->quit();
    if (m_thread->wait(QDeadlineTimer(kLetGoAfterMs))) {
        delete m_thread;
        return;
    }
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

void TWindowArchiveReader::SetSettings(const TArchiveSettings &settings)
{
    m_settings = settings;
    Close();
}

void TWindowArchiveReader::Close()
{
    TWindowArchiveWorker *worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker] { worker->Close(); }, Qt::QueuedConnection);
}

void TWindowArchiveReader::Read(QWidget *window, const QString &note, const std::function<void(TArchive &)> &read)
{
    std::exception_ptr failure;
    QSemaphore done;
    QEventLoop loop;
    const TArchiveSettings settings = m_settings;
    TWindowArchiveWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker,
        [&, worker] {
            try {
                worker->Read(settings, read);
            } catch (...) {
                failure = std::current_exception();
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            done.release();
        },
        Qt::QueuedConnection);
    // The note is made only for a read that lasts: most take a few
    // milliseconds, less than making the dialog would.
    // A guarded pointer: closing the window deletes the note with it.
    QPointer<QProgressDialog> shown;
    const auto gone = qScopeGuard([&] { delete shown.data(); });
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, &loop, [&] {
        shown = new QProgressDialog(note, QString(), 0, 0, window);
        shown->setObjectName(QStringLiteral("DlgJobWait"));
        shown->setWindowTitle(QStringLiteral("Job"));
        shown->setWindowModality(Qt::WindowModal);
        shown->show();
    });
    if (!done.tryAcquire()) {
        later.start(kNoteAfterMs);
        loop.exec();
        // The read works on this frame's values until it is done.
        done.acquire();
    }
    if (failure)
        std::rethrow_exception(failure);
}
