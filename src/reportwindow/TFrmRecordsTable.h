#pragma once
// The "Records table" window: every record of a source at a glance, one row
// per record, with a filter row, a summary line over the rows shown, the
// EstimationLoss histogram and buttons for the exports. Not modal: the main
// window and a transfer go on while it is open.
#include "ArchiveRecordPlacements.h"
#include "RecordSource.h"
#include "RecordsTableModel.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class THistogramWidget;

// Where the table's records come from, in the order of the source switch.
enum class TableSource { Folder, Archive };

class TFrmRecordsTable : public QWidget
{
    Q_OBJECT
public:
    // The window belongs to parent (it closes with it) but stands on its own.
    explicit TFrmRecordsTable(TRecordSource *source, QWidget *parent = nullptr);

    // Shows the rows of another source, keeping the filter and the order;
    // the source switch shows which one it is.
    void SetSource(TRecordSource *source, TableSource which);
    TableSource ShownSource() const;

    TRecordsTableModel *Model() const { return m_model; }
    // What the filter row asks for.
    TReportFilter FilterFromWidgets() const;
    // Applies the filter row now (typing applies it after a short pause).
    void ApplyFilter();

    // The archive whose jobs the Job and Position columns show, read again
    // now (on a worker thread); a disabled one empties them.
    void SetArchive(const TArchiveSettings &settings);
    // The job whose days "Not placed" looks at: the open job (empty: none,
    // and the check box is off).
    void SetJob(const QString &job);
    QString Job() const { return m_job; }
    TRecordPlacementsReader *Placements() const { return m_placements; }

    QComboBox *CbBxSource = nullptr;
    QLineEdit *EdtFind = nullptr;
    QComboBox *CbBxFiberType = nullptr;
    QCheckBox *ChkDates = nullptr;
    QDateEdit *DtEdtFrom = nullptr;
    QDateEdit *DtEdtTo = nullptr;
    QCheckBox *ChkOnlyFailing = nullptr;
    QCheckBox *ChkNotPlaced = nullptr;
    QTableView *TblRecords = nullptr;
    THistogramWidget *Histogram = nullptr;
    QLabel *LblSummary = nullptr;
    QPushButton *BtnExportCsv = nullptr;
    QPushButton *BtnExportXlsx = nullptr;
    QPushButton *BtnReportPdf = nullptr;
    QPushButton *BtnPrint = nullptr;

signals:
    // The user picked another entry of the source switch. The switch shows
    // the source in use again until SetSource is called.
    void SourceRequested(TableSource which);
    // "csv", "xlsx" or "pdf": export the rows shown.
    void ExportRequested(const QString &format);
    // Print the splice report of the rows shown.
    void PrintRequested();

private:
    void buildFilterRow();
    void buildTable();
    void buildFoot();
    void refreshed(bool sourceChanged);
    // The fiber types and the date range of all rows, for the filter row.
    void offerChoices();
    void showSummary();

    void watchSource();

    void placementsRead();

    TableSource m_shown = TableSource::Folder;
    TRecordPlacementsReader *m_placements = nullptr;
    TArchiveSettings m_archive;
    QString m_job;
    TRecordsTableModel *m_model;
    QTimer m_typing;
    int m_keptScroll = 0;
};
