/*
 * Runs one folder import on a worker thread and puts its outcome into words. Start launches the
 * worker, which fills either the result or the failure; Result may be read only after Finished,
 * because neither is locked. The cancel flag is the one member meant to change while the worker
 * runs.
 */
#include "ArchiveImportJob.h"

#include "UAddrDef.h"

#include <QThread>

TArchiveImportJob::TArchiveImportJob(const TArchiveSettings &settings, const QString &folder, QObject *parent)
    : QObject(parent), m_settings(settings), m_folder(folder)
{
}

TArchiveImportJob::~TArchiveImportJob()
{
    if (!m_thread)
        return;
    // The worker uses this object's members, so it must have ended before they are destroyed.
    m_cancel = true;
    m_thread->wait();
    delete m_thread;
}

void TArchiveImportJob::Start()
{
    // The thread pointer is never reset, so a job imports once, and a later Start does nothing
    // even after Finished.
    if (m_thread)
        return;
    m_thread = QThread::create([this] {
        try {
            // Made on the worker, so that a database connection opened here belongs to this
            // thread.
            TArchive archive(m_settings);
            TImportOptions options;
            options.cancel = &m_cancel;
            options.progress = [this](qint64 done, qint64 total) { emit Progress(done, total); };
            m_result = archive.ImportFolder(m_folder, options);
        } catch (...) {
            // An exception leaving the thread's function would end the program; it is kept for
            // Result to rethrow.
            m_failure = std::current_exception();
        }
    });
    m_thread->setObjectName(QStringLiteral("archive import"));
    // Connected before the start, so that even an import that ends at once is reported.
    connect(m_thread, &QThread::finished, this, &TArchiveImportJob::Finished);
    m_thread->start();
}

const TImportResult &TArchiveImportJob::Result() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_result;
}

QString ImportCountsText(const TImportResult &result)
{
    // Unreadable files are left out of these counts; ImportSummaryText and ImportProblems report
    // them.
    QString text = QStringLiteral("%1: %2 stored, %3 already archived, %4")
                       .arg(Counted(result.files, "file", "files"), CountText(result.stored),
                            CountText(result.duplicates), Counted(result.conflicts, "conflict", "conflicts"));
    if (!result.refusals.isEmpty())
        text += QStringLiteral(", %1 refused").arg(CountText(result.refusals.size()));
    if (!result.notRecords.isEmpty())
        text += QStringLiteral(", %1").arg(Counted(result.notRecords.size(), "not a record", "not records"));
    return text;
}

QStringList ImportProblems(const TImportResult &result)
{
    return result.failures + result.refusals + result.notRecords;
}

QString ImportSummaryText(const TImportResult &result)
{
    QString text = ImportCountsText(result) + QLatin1Char('.');
    if (!result.failures.isEmpty())
        text += QStringLiteral(" %1 could not be read.").arg(Counted(result.failures.size(), "file", "files"));
    if (!result.refusals.isEmpty())
        text += QStringLiteral(" The archive refused %1; the others went in.")
                    .arg(Counted(result.refusals.size(), "record", "records"));
    // With 10 files found and 6 processed, this says 4 were not imported.
    if (result.cancelled)
        text += QStringLiteral(" Cancelled: %1 were not imported.")
                    .arg(CountText(result.files - result.Processed()));
    return text;
}
