// The archive's part of the "Report(&R)" menu: the records table's
// "Archive" source and the import of a folder into the archive.
#include "ReportMenu.h"

#include "AppError.h"
#include "ArchiveImportJob.h"
#include "ArchiveRecordSource.h"
#include "ArchiveSnapshot.h"
#include "FolderRecordSource.h"
#include "TFileList.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QThread>

#include <exception>

namespace {

// Failures listed under "Show Details..." at most; the rest are counted.
constexpr int kFailuresListed = 200;

const QString kArchiveOff = QStringLiteral("The archive is off: turn it on under Set(S) > Archive set(A)");

} // namespace

void TReportMenu::SetArchiveSettings(const TArchiveSettings &settings)
{
    m_archiveSettings = settings;
    if (m_table)
        m_table->SetArchive(settings);
    if (!m_archiveSource)
        return;
    TArchiveRecordSource *old = m_archiveSource;
    m_archiveSource = nullptr;
    if (m_table && m_table->ShownSource() == TableSource::Archive) {
        // The table goes over to the new archive, or back to the folder when
        // that cannot be opened (the error says why).
        const auto cleanUp = qScopeGuard([&] { delete old; });
        try {
            m_table->SetSource(ArchiveSource(), TableSource::Archive);
        } catch (...) {
            m_table->SetSource(Source(), TableSource::Folder);
            throw;
        }
        return;
    }
    delete old;
}

TArchiveRecordSource *TReportMenu::ArchiveSource()
{
    if (!m_archiveSource) {
        if (!m_archiveSettings.enabled)
            throw EAppError(kArchiveOff);
        m_archiveSource = new TArchiveRecordSource(m_archiveSettings, this);
    }
    return m_archiveSource;
}

void TReportMenu::ShowSource(TableSource which)
{
    if (!m_table)
        return;
    if (which == TableSource::Archive) {
        TArchiveRecordSource *archive = ArchiveSource();
        // Chosen again after a failure: ask anew.
        if (!archive->Busy().isEmpty() && !archive->Asking())
            archive->Refresh();
        m_table->SetSource(archive, which);
    } else {
        m_table->SetSource(Source(), which);
    }
}

void TReportMenu::ArchiveChanged()
{
    if (m_archiveSource || m_table)
        m_archiveRefresh.start();
}

void TReportMenu::refreshArchive()
{
    if (m_archiveSource)
        m_archiveSource->Refresh();
    // Placements go to the archive as records do: the table's Job and
    // Position columns follow them, whichever source it shows.
    if (m_table)
        m_table->SetArchive(m_archiveSettings);
}

void TReportMenu::withArchiveSnapshot(const QString &what, const std::function<void(const TReportInput &rows)> &use)
{
    // The archive is read on a thread of its own, in one snapshot of it, so
    // the window keeps painting and records archived meanwhile change
    // nothing in the report; a note shows after a moment.
    const TArchiveSettings settings = m_archiveSource ? m_archiveSource->Settings() : m_archiveSettings;
    const TReportFilter filter = m_table->Model()->Filter();
    const TReportSort sort = m_table->Model()->Sort();
    std::exception_ptr failure;
    QThread *worker = QThread::create([&] {
        try {
            TArchiveSnapshotSource source(settings);
            use(TReportInput{source, filter, sort});
        } catch (...) {
            failure = std::current_exception();
        }
    });
    const auto cleanUp = qScopeGuard([&] {
        worker->wait();
        delete worker;
    });
    QProgressDialog note(what, QString(), 0, 0, m_table);
    note.setObjectName(QStringLiteral("DlgArchiveReport"));
    note.setWindowTitle(QStringLiteral("Archive"));
    note.setWindowModality(Qt::WindowModal);
    note.setMinimumDuration(300);
    QEventLoop loop;
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}

void TReportMenu::ImportIntoArchive()
{
    if (m_import) {
        m_importProgress->raise();
        return;
    }
    const QString start = m_list && !m_list->Directory().isEmpty() ? m_list->Directory() : m_lastFolder;
    const QString folder = QFileDialog::getExistingDirectory(m_window, QStringLiteral("Import folder into archive"),
                                                             start);
    if (!folder.isEmpty())
        ImportFolder(folder);
}

void TReportMenu::ImportFolder(const QString &folder)
{
    if (m_import)
        throw EAppError(QStringLiteral("An import into the archive is already under way (%1)")
                            .arg(QDir::toNativeSeparators(m_import->Folder())));
    if (!m_archiveSettings.enabled)
        throw EAppError(kArchiveOff);
    m_import = new TArchiveImportJob(m_archiveSettings, folder, this);
    m_importProgress = new QProgressDialog(
        QStringLiteral("Importing %1 into %2...").arg(QDir::toNativeSeparators(folder), m_archiveSettings.Describe()),
        QStringLiteral("Cancel"), 0, 0, m_window);
    m_importProgress->setObjectName(QStringLiteral("DlgImportProgress"));
    m_importProgress->setWindowTitle(QStringLiteral("Import folder into archive"));
    m_importProgress->setWindowModality(Qt::WindowModal);
    m_importProgress->setMinimumDuration(0);
    m_importProgress->setAutoClose(false);
    m_importProgress->setAutoReset(false);
    connect(m_importProgress, &QProgressDialog::canceled, m_import, &TArchiveImportJob::Cancel);
    connect(m_import, &TArchiveImportJob::Progress, m_importProgress, [this](qint64 done, qint64 total) {
        m_importProgress->setMaximum(static_cast<int>(qMin<qint64>(total, INT_MAX)));
        m_importProgress->setValue(static_cast<int>(qMin<qint64>(done, INT_MAX)));
    });
    connect(m_import, &TArchiveImportJob::Finished, this, Guarded([this] { importFinished(); }));
    m_importProgress->show();
    m_import->Start();
}

void TReportMenu::importFinished()
{
    // Taken down first: whatever follows, the next import can start. The
    // job is inside its own signal here, so it goes once that has returned.
    TArchiveImportJob *job = m_import;
    const QString folder = job->Folder();
    m_import = nullptr;
    job->deleteLater();
    m_importProgress->deleteLater();
    m_importProgress = nullptr;
    ArchiveChanged();

    const TImportResult result = job->Result(); // throws what made the import fail
    const QStringList problems = ImportProblems(result);
    const bool trouble = !result.failures.isEmpty() || !result.refusals.isEmpty();
    QMessageBox box(trouble ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Import folder into archive"),
                    QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(folder), ImportSummaryText(result)),
                    QMessageBox::Ok, m_window);
    box.setObjectName(QStringLiteral("ImportSummaryBox"));
    if (!problems.isEmpty()) {
        QStringList listed = problems.mid(0, kFailuresListed);
        if (problems.size() > kFailuresListed)
            listed << QStringLiteral("... and %1 more").arg(problems.size() - kFailuresListed);
        box.setDetailedText(listed.join(QLatin1Char('\n')));
    }
    box.exec();
}
