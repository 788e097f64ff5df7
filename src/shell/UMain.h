#pragma once
// The main window: its widgets, menu and timers, wired to the transfer, the
// record store and the serial port. The behaviour itself lives in the
// window-free classes; the handlers here connect them to what the user sees.
#include "CdtInfo.h"
#include "TComm.h"
#include "TFileList.h"
#include "TRecvLog.h"
#include "TTransfer.h"
#include "TransferHost.h"

#include <QMainWindow>

#include <array>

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

class TFrmMain : public QMainWindow, private ITransferHost
{
    Q_OBJECT
public:
    explicit TFrmMain(QWidget *parent = nullptr);
    ~TFrmMain() override;

    // ---- Start-up and menu ----
    void FormCreate();
    void MIGetDataClick();
    void MIExitClick();
    void MISetComClick();
    void MIAboutClick();

    // ---- Port ----
    void ApplyCommSettings();
    void CloseComm();
    void OpenComm() override;

    // ---- Transfer ----
    void BitBtnUploadClick();
    void SPComm1ReceiveData(const QByteArray &chunk);
    void TmrInfoTimer();
    void TmrDataTimer();

    // ---- Records ----
    void ClearCdtEdits() override;
    void InitRecDir();
    void FLstBxRecChange();
    void BitBtnViewClick();
    void LstVwFileDblClick();
    void BitBtnDelClick();
    void BitBtnClearClick();
    void BitBtnOpenDirClick();

    // The selected row of the list view, or -1.
    int SelectedRow() const;

    TComm *SPComm1 = nullptr;
    TFileList *FLstBxRec = nullptr;
    TTransfer Transfer{*this};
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
    QAction *MIExit = nullptr;
    QMenu *MISettings = nullptr;
    QAction *MISetCom = nullptr;
    QMenu *MIHelp = nullptr;
    QAction *MIAbout = nullptr;
    std::array<QLabel *, kCdtParamCount> CdtLabels{};
    std::array<QLineEdit *, kCdtParamCount> CdtEdits{};

    // ---- ITransferHost ----
    void ShowCdtValue(int index, const QByteArray &value) override;
    void StatusClear() override;
    void StatusAppend(const QString &line) override;
    int ProgressPosition() const override;
    void SetProgressPosition(int position) override;
    int ProgressMaximum() const override;
    void SetProgressMaximum(int maximum) override;
    void WriteComm(const QByteArray &bytes) override;
    void Pause(int milliseconds) override;
    void StartInfoTimer() override;
    void StartDataTimer() override;
    void StopTimers() override;
    void SaveRecord(const TRecvLog &log) override;

private:
    int m_progressMaximum = 100;

    void buildWindow();
    void buildFileList();
    void buildCdtFields();
    void buildMenu();
    void wireEvents();
};
