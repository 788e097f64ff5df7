#pragma once
// The main window: its widgets, menu and timers, wired to the transfer, the
// record store and the serial port. The behaviour itself lives in the
// window-free classes; the handlers here connect them to what the user sees.
#include "ArchiveSettings.h"
#include "CdtInfo.h"
#include "PacedFields.h"
#include "RecordFolder.h"
#include "SavedRecordHandOff.h"
#include "TComm.h"
#include "TFileList.h"
#include "TRecvLog.h"
#include "TTransfer.h"
#include "TransferHost.h"
#include "TransferTimers.h"

#include <QMainWindow>

#include <array>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class RecordListModel;
class TArchiveWriter;
class TJobMenu;
class TReportMenu;

class TFrmMain : public QMainWindow, private ITransferHost
{
    Q_OBJECT
public:
    // The folders give where records go: "Rec" beside the program, or in the
    // user's data folder when that cannot be used.
    explicit TFrmMain(const TProgramFolders &folders, QWidget *parent = nullptr);
    ~TFrmMain() override;

    // ---- Start-up and menu ----
    void FormCreate();
    void MIGetDataClick();
    void MIStopClick();
    void MIExitClick();
    void MISetComClick();
    void MISetTransferClick();
    void MISetArchiveClick();
    void MIAboutClick();

    // ---- Port ----
    // The window holds the port only while a transfer runs, so that another
    // program (a nightly fetch) can use it meanwhile. At start, and after
    // "Com set", it opens the port to show whether it can, then lets it go.
    void ApplyCommSettings();
    void CloseComm();
    bool OpenComm() override;
    void CheckComm();
    // Closes the port unless a transfer runs; the status bar says it is free.
    void ReleaseIdleComm();

    // ---- Transfer ----
    void BitBtnUploadClick();
    void SPComm1ReceiveData(const QByteArray &chunk);

    // ---- Records ----
    void ClearCdtEdits() override;
    void InitRecDir();
    void FLstBxRecChange();
    void BitBtnViewClick();
    // Shows a record's bytes in the fields as "View" shows a file (the
    // splice matrix's records, from the archive).
    void ViewRecordBytes(const QByteArray &bytes);
    void LstVwFileDblClick();
    void BitBtnDelClick();
    void BitBtnClearClick();
    void BitBtnOpenDirClick();

    // The selected row of the list view, or -1.
    int SelectedRow() const;

    // ---- Archive (UMainArchive.cpp) ----
    // Archives what is saved from now on as the settings file says (again
    // after "Archive set"); records still waiting for an earlier archive
    // stay in its local file and go out on its next start.
    void StartArchive();
    // Stops the archive writer: what it holds goes on disk; a note says
    // what the program waits for when that takes more than a moment, and
    // the wait has a bound (the records are kept for the next start).
    void StopArchive();
    std::unique_ptr<TArchiveWriter> ArchiveWriter;
    TSavedRecordHandOff ArchiveHandOff;
    QLabel *StatusPanelArchive = nullptr;

    TComm *SPComm1 = nullptr;
    TFileList *FLstBxRec = nullptr;
    TTransferTimers TransferTimers{this};
    TTransfer Transfer{*this, TransferTimers};
    // The lines of the record file being viewed; kept apart from the lines a
    // transfer is collecting, so viewing never changes what is saved next.
    TRecvLog ViewLog;

    QGroupBox *GrpBxInfo = nullptr;
    QGroupBox *GrpBxFileList = nullptr;
    QTableView *LstVwFile = nullptr;
    RecordListModel *LstVwFileModel = nullptr;
    QPushButton *BitBtnView = nullptr;
    QPushButton *BitBtnDel = nullptr;
    QPushButton *BitBtnClear = nullptr;
    QPushButton *BitBtnOpenDir = nullptr;
    QLabel *LblProgress = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPlainTextEdit *MemoTmp = nullptr;
    QPushButton *BitBtnUpload = nullptr;
    QLabel *StatusPanel1 = nullptr;
    QLabel *StatusPanel2 = nullptr;
    QTimer *TmrInfo = nullptr;
    QTimer *TmrData = nullptr;
    QMenu *MIOperate = nullptr;
    QAction *MIGetData = nullptr;
    QAction *MIStop = nullptr;
    QAction *MIExit = nullptr;
    QMenu *MISettings = nullptr;
    QAction *MISetCom = nullptr;
    QAction *MISetTransfer = nullptr;
    QAction *MISetArchive = nullptr;
    QMenu *MIHelp = nullptr;
    QAction *MIAbout = nullptr;
    // "Report(&R)": the records table and the exports, in a class of its own.
    TReportMenu *ReportMenu = nullptr;
    // "Job(&J)": jobs, their plans and where records are placed, in a class
    // of its own; the status bar shows the position.
    TJobMenu *JobMenu = nullptr;
    QLabel *StatusPanelJob = nullptr;
    // "Port /dev/ttyUSB0: free", "...: in use", "...: held by process 4242".
    QLabel *StatusPanelPort = nullptr;
    std::array<QLabel *, kCdtParamCount> CdtLabels{};
    std::array<QLineEdit *, kCdtParamCount> CdtEdits{};
    // What a transfer shows in CdtEdits, painted at the screen's pace.
    TPacedFields CdtFields{this};

    // ---- ITransferHost ----
    void ShowCdtValue(int index, const QByteArray &value) override;
    void StatusClear() override;
    void StatusAppend(const QString &line) override;
    void ShowProgress(const TTransferProgress &progress) override;
    void WriteComm(const QByteArray &bytes) override;
    void ReleaseComm() override;
    QString DownloadDir() const override { return m_downloadDir; }
    void SaveRecord(const TRecvLog &log) override;

private:
    // Where fetched records go, chosen once at start.
    QString m_downloadDir;
    bool m_downloadBesideProgram = true;
    // The "Baud" text of the settings file when it is not a whole number, so
    // a later failed open can say what is wrong and where to mend it.
    QString m_badBaudText;
    TArchiveSettings m_archiveSettings;
    // Why records are not going into the archive just now; empty when they do.
    QString m_archiveProblem;
    // Records the archive refused and set aside, and the latest reason.
    qint64 m_archiveRefused = 0;
    bool m_archiveRefusedKnown = false; // the writer has said how many an earlier run left
    QString m_archiveRefusedReason;

    void closeEvent(QCloseEvent *event) override;

    void showArchiveState();
    void showPortState(const QString &state);

    void buildWindow();
    void buildFileList();
    void buildCdtFields();
    void buildMenu();
    void wireEvents();
};
