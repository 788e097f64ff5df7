#pragma once
// The "Job(&J)" menu of the main window: making and opening a job,
// importing its plan, the position records are placed at, the status view,
// and placing the records table's selection. While a position is set, every
// record the archive writer is handed (each record a transfer saves) is
// placed there and the position moves on; the status bar shows it. Placing
// only hands events to the writer: nothing waits on the archive then.
// Everything that reads or writes the archive otherwise runs on a thread of
// its own (JobTask.h).
#include "ArchiveSettings.h"
#include "JobPlacer.h"
#include "JobStore.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class TArchiveWriter;
class TAsBuiltWindows;
class TFileList;
class TJobAdminActions;
class TFrmJobStatus;
class TFrmJobTraces;
class TReportMenu;

class TJobMenu : public QObject
{
    Q_OBJECT
public:
    // Adds "Job(&J)" to the window's menu bar before the menu `before`. The
    // records table's selection comes from `reports`, the folder it shows
    // from `list`; `positionPanel` is the status bar's place for the
    // position; `tell` takes a line for the status box.
    TJobMenu(QMainWindow *window, QMenu *before, TReportMenu *reports, TFileList *list, QLabel *positionPanel,
             std::function<void(const QString &)> tell);

    // The archive jobs live in and the writer records go through (null:
    // none); again whenever the archive starts anew. A job of another
    // archive is closed.
    void SetArchive(const TArchiveSettings &settings, TArchiveWriter *writer);

    // ---- What the menu does (the dialogs, then these) ----
    void NewJob();
    void CreateJob(const QString &name, const TAcceptanceLimit &limit); // and opens it
    void OpenJob();
    void Open(const QString &job);
    void ImportPlan();
    // Imports the file as the open job's plan; returns what it did, in a
    // sentence. Throws EAppError naming every bad line (nothing imported).
    QString ImportPlanFile(const QString &path);
    // The Position dialog; a position the rules refuse (extra, or a passed
    // splice) is asked about.
    void ChoosePosition();
    // Places from here on; the opened job's, as it holds records now (read
    // from the archive). Throws EPlacementRefused for a position the plan
    // has no splice at (unless `extra`) or a passed one (unless
    // `resplice`).
    void SetPosition(const TPlacementPoint &point, bool extra = false, bool resplice = false);
    // Who splices with which splicer, for this session's placements (the
    // Position dialog's); empty: the settings'.
    void SetCrew(const QString &technician, const QString &splicer);
    void StopPlacing();
    void ShowStatus();
    // The records table's selected rows, in the table's order, at the
    // positions that need a splice from the current one; those the job
    // holds already stay where they are (kind Move: moved here).
    void PlaceSelected(JobEventKind kind = JobEventKind::Place);
    void UnplaceSelected();
    // Undoes the last placement (or unplacement) made here; a position it
    // moved on from is taken back.
    void Undo();

    const TJobPlacer &Placer() const { return m_placer; }
    // The open job, if any.
    const std::optional<TJobDefinition> &Job() const { return m_job; }
    // Closes the open job and its windows (it was renamed, deleted, or is
    // another archive's).
    void CloseJob();
    const TArchiveSettings &Settings() const { return m_settings; }
    // "Rename job...", "Delete job...", "Acceptance limits...", "Undo last batch".
    TJobAdminActions *Admin() const { return m_admin; }
    TFrmJobStatus *StatusWindow() const;
    // "OTDR traces(&T)...": the open job's traces (TFrmJobTraces).
    void ShowTraces();
    TFrmJobTraces *TracesWindow() const;
    // "Splice matrix(&M)" and "Job dashboard(&D)".
    TAsBuiltWindows *AsBuilt() const { return m_asBuilt; }
    // "Cables and closures(&C)...": the open job's descriptions
    // (TFrmJobDescriptions); the job is read again when any was stored.
    void DescribeCablesAndClosures();

    QMenu *MIJob = nullptr;
    QAction *MINeedsArchive = nullptr;
    QAction *MINewJob = nullptr;
    QAction *MIOpenJob = nullptr;
    QAction *MIImportPlan = nullptr;
    QAction *MIPosition = nullptr;
    QAction *MIJobStatus = nullptr;
    QAction *MISpliceMatrix = nullptr;
    QAction *MIJobDashboard = nullptr;
    QAction *MIOtdrTraces = nullptr;
    QAction *MIExportPackage = nullptr;
    QAction *MIExportFinal = nullptr; // refuses a job that is not complete
    QAction *MIAsBuiltA3 = nullptr; // the paper of the as-built PDFs, a setting
    QAction *MIDescriptions = nullptr;
    QAction *MIPlaceSelected = nullptr;
    QAction *MIMoveSelected = nullptr;
    QAction *MIUnplaceSelected = nullptr;
    QAction *MIUndoPlacement = nullptr;

private:
    // A record of the table's selection: its bytes where the folder holds
    // it (empty for the archive's, stored already).
    struct TSelected
    {
        TJobRecordRef record;
        QByteArray fileBytes;
        QByteArray fileName;
        QString folder;
    };
    QList<TSelected> selected();
    // The writer's follower: each record handed to it is placed.
    QList<QByteArray> follow(const QByteArray &fileBytes, const QByteArray &fileName);
    void submit(const QList<TJobEvent> &events);
    const TJobDefinition &openJob() const;
    // What placing one record did, for the status box.
    QString placedText(const TJobRecordRef &record, const TPlaceResult &result) const;
    void showPosition();
    void updateActions();
    void refreshStatus();

    QMainWindow *m_window;
    QPointer<TReportMenu> m_reports;
    QPointer<TFileList> m_list;
    QLabel *m_positionPanel;
    std::function<void(const QString &)> m_tell;
    TArchiveSettings m_settings;
    TArchiveWriter *m_writer = nullptr;
    std::optional<TJobDefinition> m_job;
    TJobPlacer m_placer;
    QString m_technician; // this session's; empty: the settings'
    QString m_splicer;
    // The action records are placed in while a selection is placed; empty
    // while a transfer places them, each its own.
    QByteArray m_batch;
    JobEventKind m_kind = JobEventKind::Place;
    // What the records of a selection being placed did.
    std::optional<TPlacingTally> m_tally;
    struct TDone
    {
        QByteArray batch;
        QString job;
        std::optional<TPlacementPoint> from; // where the position was before
        QList<QByteArray> records;           // the records it placed
    };
    QList<QByteArray> m_batchRecords; // those of the selection being placed
    QList<TDone> m_done;
    QPointer<TFrmJobStatus> m_status;
    QPointer<TFrmJobTraces> m_traces;
    TAsBuiltWindows *m_asBuilt = nullptr; // the splice matrix and the dashboard
    TJobAdminActions *m_admin = nullptr;
    QString m_lastFolder;
};
