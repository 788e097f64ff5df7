/*
 * Builds the report menu and carries out its exports and prints. Export and Print ask the user for
 * a target, then ExportTo and PrintTo do the work without asking. Both choose their rows the same
 * way: from an archive snapshot when the visible table shows the archive, otherwise from the
 * folder source through input(). The folder source and the table window are created on first use,
 * and settings that arrive earlier are kept in members until then.
 */
#include "ReportMenu.h"

#include "AppError.h"
#include "ArchiveRecordSource.h"
#include "ExportDialog.h"
#include "FolderRecordSource.h"
#include "ReportExporter.h"
#include "SpliceReport.h"
#include "TFileList.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTableView>

void InstallReportMenu(QMainWindow *window, QMenu *before, TFileList *list)
{
    // The window is the QObject parent and deletes the menu object, so the pointer is not kept
    // here.
    new TReportMenu(window, before, list);
}

TReportMenu::TReportMenu(QMainWindow *window, QMenu *before, TFileList *list)
    : QObject(window)
    , m_window(window)
    , m_list(list)
{
    setObjectName(QStringLiteral("ReportMenu"));
    MIReport = new QMenu(QStringLiteral("Report(&R)"), window);
    MIReport->setObjectName(QStringLiteral("MIReport"));
    // With no `before`, insertMenu gets a null action and appends the menu at the end of the bar.
    window->menuBar()->insertMenu(before ? before->menuAction() : nullptr, MIReport);
    const auto add = [this](const char *text, const char *name) {
        QAction *action = MIReport->addAction(QString::fromUtf8(text));
        action->setObjectName(QLatin1String(name));
        return action;
    };
    MIRecordsTable = add("Records table(&T)", "MIRecordsTable");
    MIExportCsv = add("Export CSV(&C)...", "MIExportCsv");
    MIExportXlsx = add("Export Excel(&E)...", "MIExportXlsx");
    MIReportPdf = add("Splice report PDF(&P)...", "MIReportPdf");
    MIReport->addSeparator();
    MIImportArchive = add("Import folder into archive(&I)...", "MIImportArchive");
    connect(MIRecordsTable, &QAction::triggered, this, Guarded([this] { ShowRecordsTable(); }));
    connect(MIExportCsv, &QAction::triggered, this, Guarded([this] { Export(QStringLiteral("csv")); }));
    connect(MIExportXlsx, &QAction::triggered, this, Guarded([this] { Export(QStringLiteral("xlsx")); }));
    connect(MIReportPdf, &QAction::triggered, this, Guarded([this] { Export(QStringLiteral("pdf")); }));
    connect(MIImportArchive, &QAction::triggered, this, Guarded([this] { ImportIntoArchive(); }));
    // A transfer archives a record every fraction of a second; the table on
    // the archive asks again once things are quiet.
    m_archiveRefresh.setSingleShot(true);
    m_archiveRefresh.setInterval(300);
    connect(&m_archiveRefresh, &QTimer::timeout, this, Guarded([this] { refreshArchive(); }));
    m_lastFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

TFolderRecordSource *TReportMenu::Source()
{
    // Every caller shares this one source; it is attached to the list only once, at creation.
    if (!m_source) {
        m_source = new TFolderRecordSource(this);
        if (m_list)
            m_source->Follow(m_list);
    }
    return m_source;
}

void TReportMenu::SetJob(const QString &job)
{
    // Kept even without a table, so that ShowRecordsTable can pass the job on when it creates one.
    m_job = job;
    if (m_table)
        m_table->SetJob(job);
}

void TReportMenu::ShowRecordsTable()
{
    // m_table is a QPointer: it turns null if the window is destroyed, and the next call then
    // builds and connects a new one.
    if (!m_table) {
        m_table = new TFrmRecordsTable(Source(), m_window);
        connect(m_table, &TFrmRecordsTable::ExportRequested, this,
                Guarded([this](const QString &format) { Export(format); }));
        connect(m_table, &TFrmRecordsTable::PrintRequested, this, Guarded([this] { Print(); }));
        connect(m_table, &TFrmRecordsTable::SourceRequested, this,
                Guarded([this](TableSource which) { ShowSource(which); }));
        // Hands over the archive settings and the job that were set before the table existed.
        m_table->SetArchive(m_archiveSettings);
        m_table->SetJob(m_job);
    }
    m_table->show();
    m_table->raise();
    m_table->activateWindow();
}

void TReportMenu::Export(const QString &format)
{
    // This exporter only supplies the dialog's name, filter and suffix; ExportTo makes its own
    // from the same format.
    const std::unique_ptr<TReportExporter> exporter = MakeReportExporter(format);
    QWidget *parent = m_table && m_table->isVisible() ? static_cast<QWidget *>(m_table) : m_window;
    const QString path = AskExportPath(parent, *exporter, m_lastFolder);
    if (path.isEmpty())
        return;
    // The next save dialog opens here: after "/data/out/a.csv" it starts in "/data/out". It is set
    // before writing, so a failed export is remembered too, while a cancelled dialog changes
    // nothing.
    m_lastFolder = QFileInfo(path).absolutePath();
    ExportTo(format, path);
}

bool TReportMenu::showsArchive() const
{
    // A hidden table does not count, even if it was last on the archive; exports and prints then
    // use the folder.
    return m_table && m_table->isVisible() && m_table->ShownSource() == TableSource::Archive;
}

// Reads from the folder source whatever the table is showing, so callers test showsArchive()
// first.
TReportInput TReportMenu::input()
{
    TFolderRecordSource *source = Source();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The source loads on its own, so rows taken before it finishes could be incomplete.
    source->WaitUntilLoaded();
    QApplication::restoreOverrideCursor();
    if (m_table && m_table->isVisible())
        return {*source, m_table->Model()->Filter(), m_table->Model()->Sort()};
    // An empty filter and a default sort stand for the whole folder when no table is visible.
    return {*source, {}, {}};
}

void TReportMenu::ExportTo(const QString &format, const QString &path)
{
    const std::unique_ptr<TReportExporter> exporter = MakeReportExporter(format);
    // The archive path returns early, so the wait cursor below is set only for the folder export,
    // which runs right here on the calling thread.
    if (showsArchive()) {
        withArchiveSnapshot(QStringLiteral("Exporting the archive's records to %1...").arg(QDir::toNativeSeparators(path)),
                            [&](const TReportInput &rows) { ExportReportFile(*exporter, rows, path); });
        return;
    }
    const TReportInput rows = input();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A guard rather than a plain call, so the cursor is restored even when ExportReportFile
    // throws.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    ExportReportFile(*exporter, rows, path);
}

void TReportMenu::Print()
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog is built on this printer, so that the user starts from the report's
    // layout.
    printer.setPageLayout(SpliceReportPageLayout());
    QWidget *parent = m_table && m_table->isVisible() ? static_cast<QWidget *>(m_table) : m_window;
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("DlgPrint"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintTo(printer);
}

void TReportMenu::PrintTo(QPrinter &printer)
{
    // One lambda serves both sources, so archive and folder rows are printed in the same way.
    const auto print = [&](const TReportInput &rows) {
        QPainter painter;
        // Checked before the guard is made, so end() is called only on a painter that did begin.
        if (!painter.begin(&printer))
            throw EAppError(QStringLiteral("Cannot print on \"%1\"").arg(printer.printerName()));
        // Ends the print job when the lambda is left, also if PaintSpliceReport throws.
        const auto end = qScopeGuard([&] { painter.end(); });
        PaintSpliceReport(painter, printer, rows);
    };
    if (showsArchive())
        withArchiveSnapshot(QStringLiteral("Printing the archive's records..."), print);
    else
        print(input());
}
