#pragma once
// The "Report(&R)" menu of the main window: the records table and the three
// exports, over the records of the folder the record list shows. The main
// window calls InstallReportMenu once; everything else lives here.
#include "ArchiveRecordSource.h"
#include "ArchiveSettings.h"
#include "ReportExporter.h"
#include "TFrmRecordsTable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QAction;
class QPrinter;
class QMainWindow;
class QMenu;
class TFileList;
class QProgressDialog;
class TArchiveImportJob;
class TFolderRecordSource;

// Adds "Report(&R)" to the window's menu bar, before the menu `before`.
void InstallReportMenu(QMainWindow *window, QMenu *before, TFileList *list);

class TReportMenu : public QObject
{
    Q_OBJECT
public:
    TReportMenu(QMainWindow *window, QMenu *before, TFileList *list);

    // "Records table(&T)": shows the window, made on first use.
    void ShowRecordsTable();
    // The exports: a save dialog, then ExportTo.
    void Export(const QString &format);
    // Writes the rows the table shows (filter and order applied) or, with
    // the table closed, every record of the listed folder. Throws EAppError
    // naming the file and the reason.
    void ExportTo(const QString &format, const QString &path);
    // The splice report of the same rows on a printer: the print dialog,
    // then PrintTo.
    void Print();
    void PrintTo(QPrinter &printer);

    TFrmRecordsTable *RecordsTable() const { return m_table; }
    // The job opened in the Job menu: the table's "Not placed" looks at its
    // days.
    void SetJob(const QString &job);
    // The records of the listed folder, read on first use, then following
    // the list.
    TFolderRecordSource *Source();

    // ---- The archive (ReportMenuArchive.cpp) ----
    // The archive that the table's "Archive" source and the import use; a
    // table on an archive of older settings moves to the new one.
    void SetArchiveSettings(const TArchiveSettings &settings);
    // Records went into the archive: a table on it shows them soon after
    // (once for a burst of records, not once each).
    void ArchiveChanged();
    // The table's source switch. Throws EAppError (and the table stays as it
    // is) when the archive is off or cannot be opened.
    void ShowSource(TableSource which);
    // The archive's records, opened on first use; throws as ShowSource.
    TArchiveRecordSource *ArchiveSource();
    // "Import folder into archive(&I)...": asks for the folder (the listed
    // one first), then ImportFolder.
    void ImportIntoArchive();
    // Imports on a worker thread with a progress dialog that can cancel;
    // the summary shows in a message box at the end.
    void ImportFolder(const QString &folder);
    // The import under way, or null.
    TArchiveImportJob *Import() const { return m_import; }

    QMenu *MIReport = nullptr;
    QAction *MIRecordsTable = nullptr;
    QAction *MIExportCsv = nullptr;
    QAction *MIExportXlsx = nullptr;
    QAction *MIReportPdf = nullptr;
    QAction *MIImportArchive = nullptr;

private:
    // The folder's rows the table shows, or every row of the folder with the
    // table closed, once the folder is read.
    TReportInput input();

    QMainWindow *m_window;
    QPointer<TFileList> m_list;
    TFolderRecordSource *m_source = nullptr;
    void importFinished();
    void refreshArchive();
    // Whether the table is open on the archive: exports and prints then hold
    // its rows, read on a worker thread.
    bool showsArchive() const;
    // Runs `use` on the rows the table shows, read from one snapshot of the
    // archive on a worker thread; the window keeps painting meanwhile.
    // Rethrows what failed.
    void withArchiveSnapshot(const QString &what, const std::function<void(const TReportInput &rows)> &use);

    QPointer<TFrmRecordsTable> m_table;
    QString m_lastFolder;
    QString m_job;

    TArchiveSettings m_archiveSettings;
    TArchiveRecordSource *m_archiveSource = nullptr;
    QTimer m_archiveRefresh;
    TArchiveImportJob *m_import = nullptr;
    QProgressDialog *m_importProgress = nullptr;
};
