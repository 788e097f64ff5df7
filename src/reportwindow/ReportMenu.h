#pragma once
// The "Report(&R)" menu of the main window: the records table and the three
// exports, over the records of the folder the record list shows. The main
// window calls InstallReportMenu once; everything else lives here.
#include "ReportExporter.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QPrinter;
class QMainWindow;
class QMenu;
class TFileList;
class TFolderRecordSource;
class TFrmRecordsTable;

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
    // The records of the listed folder, read on first use, then following
    // the list.
    TFolderRecordSource *Source();

    QMenu *MIReport = nullptr;
    QAction *MIRecordsTable = nullptr;
    QAction *MIExportCsv = nullptr;
    QAction *MIExportXlsx = nullptr;
    QAction *MIReportPdf = nullptr;

private:
    // The rows the table shows, or every row of the folder with the table
    // closed, once the folder is read.
    TReportInput input();

    QMainWindow *m_window;
    QPointer<TFileList> m_list;
    TFolderRecordSource *m_source = nullptr;
    QPointer<TFrmRecordsTable> m_table;
    QString m_lastFolder;
};
