/*
 * Keeps at most one matrix window and one dashboard and fills them with what is read from the
 * archive. The windows' signals lead to a new read, to the record viewer or to the printer.
 * Changes in the archive writer's queue take another way: they start a short timer, and follow
 * then refreshes the visible windows unless the writer still has something waiting or a read is
 * running. A window can be closed while its figures are being read, so its pointer is tested again
 * before they are shown.
 */
#include "AsBuiltWindows.h"

#include "AppError.h"
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveWriter.h"
#include "AsBuiltPdf.h"
#include "AsBuiltReads.h"
#include "ClosureAcceptance.h"
#include "TFrmJobDashboard.h"
#include "TFrmSpliceMatrix.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QWidget>

#include <utility>

TAsBuiltWindows::TAsBuiltWindows(QWidget *parent) : QObject(parent), m_parent(parent)
{
    // Each start begins the 30 ms again, so a burst of changes from the writer ends in one call of
    // follow.
    m_follow.setSingleShot(true);
    m_follow.setInterval(30);
    connect(&m_follow, &QTimer::timeout, this, Guarded([this] { follow(); }));
}

void TAsBuiltWindows::SetArchive(const TArchiveSettings &settings, TArchiveWriter *writer)
{
    m_settings = settings;
    m_reader.SetSettings(settings);
    // The former writer is let go first, or its changes would go on starting the timer. With a
    // null writer no connection is left, and the windows are read again only on request.
    if (m_writerConnection)
        disconnect(m_writerConnection);
    m_writer = writer;
    if (writer)
        m_writerConnection = connect(writer, &TArchiveWriter::WaitingChanged, this, [this] { m_follow.start(); });
}

TFrmSpliceMatrix *TAsBuiltWindows::MatrixWindow() const
{
    return m_matrix;
}

TFrmJobDashboard *TAsBuiltWindows::DashboardWindow() const
{
    return m_dashboard;
}

void TAsBuiltWindows::ShowMatrix(const QString &job)
{
    // The signals are connected only when the window is made; doing it at each call would run
    // every handler several times.
    if (!m_matrix) {
        m_matrix = new TFrmSpliceMatrix(m_parent);
        m_matrix->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_matrix, &TFrmSpliceMatrix::ClosureChosen, this,
                Guarded([this](const QString &closure) { ChooseClosure(closure); }));
        connect(m_matrix, &TFrmSpliceMatrix::RecordRequested, this,
                Guarded([this](const TMatrixAttempt &attempt) { ViewRecord(attempt); }));
        connect(m_matrix, &TFrmSpliceMatrix::RefreshRequested, this, Guarded([this] { Refresh(); }));
        connect(m_matrix, &TFrmSpliceMatrix::AddPhotosRequested, this,
                Guarded([this](const QString &closure, int tray) { AddPhotos(closure, tray); }));
        connect(m_matrix, &TFrmSpliceMatrix::PrintRequested, this,
                Guarded([this](const QString &closure) { PrintClosure(closure); }));
    }
    // Asking again for the job already shown keeps its closure, while another job starts with none
    // named. The read comes before show, so if it throws, a newly made window stays hidden and
    // Refresh passes over it.
    readMatrix(job, m_matrix->Job() == job ? m_matrix->Closure() : QString());
    m_matrix->show();
    m_matrix->raise();
    m_matrix->activateWindow();
}

void TAsBuiltWindows::ShowDashboard(const QString &job)
{
    if (!m_dashboard) {
        m_dashboard = new TFrmJobDashboard(m_parent);
        m_dashboard->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_dashboard, &TFrmJobDashboard::RefreshRequested, this, Guarded([this] { Refresh(); }));
    }
    readDashboard(job);
    m_dashboard->show();
    m_dashboard->raise();
    m_dashboard->activateWindow();
}

void TAsBuiltWindows::ChooseClosure(const QString &closure)
{
    if (m_matrix)
        readMatrix(m_matrix->Job(), closure);
}

void TAsBuiltWindows::CloseAll()
{
    // Closing also deletes the window, by the attribute set when it was made, so the next Show
    // call builds a new one.
    if (m_matrix)
        m_matrix->close();
    if (m_dashboard)
        m_dashboard->close();
    // Nothing shown needs the archive until a window is opened again.
    m_reader.Close();
}

void TAsBuiltWindows::Refresh()
{
    if (m_matrix && m_matrix->isVisible())
        readMatrix(m_matrix->Job(), m_matrix->Closure());
    if (m_dashboard && m_dashboard->isVisible())
        readDashboard(m_dashboard->Job());
}

void TAsBuiltWindows::follow()
{
    // What waits for a server that is away is not in it yet: read once the
    // writer has stored everything it was given.
    if (m_writer && (m_writer->Waiting() > 0 || m_writer->WaitingJobEvents() > 0))
        return;
    if (m_reading) {
        m_again = true; // read once more when this read is done
        return;
    }
    Refresh();
}

void TAsBuiltWindows::readOffWindowThread(QWidget *window, const QString &note,
                                          const std::function<void(TArchive &)> &read)
{
    // Marks the read for follow, which may be called by the timer before it ends. The guard clears
    // the mark even when the read throws.
    m_reading = true;
    const auto done = qScopeGuard([this] {
        m_reading = false;
        // The note is cleared as it is read, so however many changes came in during this read,
        // they lead to one more.
        if (std::exchange(m_again, false))
            m_follow.start();
    });
    m_reader.Read(window, note, read);
}

void TAsBuiltWindows::readMatrix(const QString &job, const QString &closure)
{
    // The reading function fills these locals and leaves the window alone; the window is given
    // them only after the read has returned.
    TSpliceMatrix matrix;
    QStringList closures;
    QList<TJobPhoto> photos;
    TClosureAcceptance acceptance;
    QString acceptanceUnread;
    readOffWindowThread(m_matrix, QStringLiteral("Reading the splice matrix of %1...").arg(job), [&](TArchive &archive) {
        TArchiveJobSource source(archive.Connection());
        matrix = ReadSpliceMatrix(source, job, closure, &closures);
        // The closure of the matrix that was read is used from here on, not the one asked for,
        // which may be empty. Photos and acceptance so belong to the rows shown beside them.
        if (!matrix.closure.isEmpty())
            photos = source.Photos(job, matrix.closure);
        acceptanceUnread = ReadAcceptanceOf(archive.Connection(), matrix.job, matrix.closure, acceptance);
    });
    if (m_matrix) {
        m_matrix->Show(closures, matrix);
        m_matrix->ShowPhotos(photos);
        m_matrix->ShowAcceptance(acceptance, acceptanceUnread);
    }
}

QString ReadAcceptanceOf(TArchiveConnection &connection, const QString &job, const QString &closure,
                         TClosureAcceptance &acceptance)
{
    // Set before the read, so that after a failure the caller holds the closure's name with
    // nothing accepted, and no values of an earlier closure.
    acceptance = TClosureAcceptance{closure, std::nullopt, 0};
    if (closure.isEmpty())
        return {};
    // A crew whose office has not given it the acceptance's grants yet
    // still sees its matrix.
    try {
        acceptance = ReadClosureAcceptance(connection, job, closure);
    } catch (const EAppError &e) {
        // The message is returned for the window to show in place of the acceptance; an empty text
        // means it was read, or that there is no closure to read it for. Exceptions of other types
        // pass on and end the whole matrix read.
        return e.message();
    }
    return {};
}

void TAsBuiltWindows::readDashboard(const QString &job)
{
    TDashboardFigures figures;
    readOffWindowThread(m_dashboard, QStringLiteral("Reading the figures of %1...").arg(job),
                        [&](TArchive &archive) { figures = ReadDashboardFigures(archive.Connection(), job); });
    if (m_dashboard)
        m_dashboard->Show(figures);
}

void TAsBuiltWindows::ViewRecord(const TMatrixAttempt &attempt)
{
    // Tested before the read, so the archive is not asked for bytes that nothing could show.
    if (!m_viewer)
        throw EAppError(QStringLiteral("Records cannot be shown from here."));
    QByteArray bytes;
    m_reader.Read(m_matrix, QStringLiteral("Reading the record %1...").arg(attempt.record), [&](TArchive &archive) {
        bytes = ArchivedRecordBytes(archive.Connection(), attempt.recordKey, attempt.record);
    });
    m_viewer(bytes);
}

void TAsBuiltWindows::PrintClosure(const QString &closure)
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so that it starts from the paper chosen in the settings.
    printer.setPageLayout(AsBuiltPageLayout(ReadAsBuiltPaper()));
    // The cast gives both branches of the choice one type; without a matrix window the dialog
    // belongs to the parent.
    QPrintDialog dialog(&printer, m_matrix ? static_cast<QWidget *>(m_matrix) : m_parent);
    dialog.setObjectName(QStringLiteral("DlgPrint"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintClosureTo(closure, printer);
}

void TAsBuiltWindows::PrintClosureTo(const QString &closure, QPrinter &printer)
{
    const QString job = m_matrix ? m_matrix->Job() : QString();
    TAsBuiltJob content;
    // All content is read before the painter begins, so a failed read starts no print job.
    m_reader.Read(m_matrix, QStringLiteral("Reading %1 of %2 to print...").arg(closure, job), [&](TArchive &archive) {
        TArchiveJobSource source(archive.Connection());
        content = ReadAsBuiltJob(source, job, closure);
    });
    QPainter painter;
    if (!painter.begin(&printer))
        throw EAppError(QStringLiteral("Cannot print on \"%1\"").arg(printer.printerName()));
    const auto end = qScopeGuard([&] { painter.end(); });
    PaintAsBuilt(painter, printer, content, {closure});
}
