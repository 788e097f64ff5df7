/*
 * Builds the main window and stands between the user, the serial port and the transfer. The
 * constructor makes the port and file list objects, then the widgets, then the menus, and connects
 * signals once all of them exist; FormCreate then reads the stored settings, tries the port and
 * points the list at the record folder. Bytes from SPComm1 go to Transfer, which works back
 * through the ITransferHost methods here to open the port, write to it, show values and save
 * records. The port is let go by a queued call after a transfer, and the archive writer is stopped
 * before the window closes.
 */
#include "UMain.h"

#include "AppError.h"
#include "ArchiveWriter.h"
#include "AsBuiltWindows.h"
#include "CommSettingsFile.h"
#include "Fonts.h"
#include "JobMenu.h"
#include "Named.h"
#include "RecordFiles.h"
#include "RecordListModel.h"
#include "ReportMenu.h"
#include "UAddrDef.h"
#include "UComLink.h"
#include "UTransferSet.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QDir>
#include <QTimer>

namespace {

const char kCaption[] = "Fusion Splicer";
const char kVersion[] = "V1.02";

} // namespace

TFrmMain::TFrmMain(const TProgramFolders &folders, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    // Both values are kept for the window's lifetime: InitRecDir makes the folder from them, and
    // SaveRecord writes there whatever folder the list shows later.
    const TRecordFolder download = ChooseRecordFolder(folders);
    m_downloadDir = download.path;
    m_downloadBesideProgram = download.besideProgram;
    setObjectName(QStringLiteral("FrmMain"));
    RegisterFontFallbacks();
    // These two come before buildMenu, which hands FLstBxRec to the report and job menus, and
    // before wireEvents, which connects to both.
    SPComm1 = Named(new TComm(this), "SPComm1");
    FLstBxRec = Named(new TFileList(this), "FLstBxRec");
    buildWindow();
    buildMenu();
    wireEvents();
    // FormCreate and StartArchive run under separate RunHandler calls, so an error that ends the
    // first, such as a baud text that is no number, does not skip the second.
    RunHandler([this] { FormCreate(); });
    // Whatever became of the port: records can be fetched once it is set.
    RunHandler([this] { StartArchive(); });
}

// The window can be destroyed without a close event, so the hand-off is detached from the writer
// here too, before the members go.
TFrmMain::~TFrmMain()
{
    // A record saved by a transfer cut short by closing is archived too.
    ArchiveHandOff.SetWriter(nullptr);
}

void TFrmMain::closeEvent(QCloseEvent *event)
{
    // After "Exit" the archive is already stopped; StopArchive then finds no writer and returns
    // early, so a close event that follows costs no second wait.
    RunHandler([this] { StopArchive(); });
    QMainWindow::closeEvent(event);
}

// Positions are fixed pixels, so fonts are asked for in pixels too. Each group box is made before
// the helper that fills it, because the helper uses the box as the parent of its widgets.
void TFrmMain::buildWindow()
{
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    auto *central = new QWidget(this);
    setCentralWidget(central);

    GrpBxInfo = Named(new QGroupBox(QStringLiteral("File data"), central), "GrpBxInfo");
    GrpBxInfo->setGeometry(0, 8, 529, 345);
    buildCdtFields();

    GrpBxFileList = Named(new QGroupBox(QStringLiteral("File list"), central), "GrpBxFileList");
    GrpBxFileList->setGeometry(536, 8, 361, 345);
    buildFileList();

    // The file list above ends at 16 + 225 = 241. The label starts at 248 and the bar at 265, and
    // the bar's 15 pixels end at 280, where the status memo and the "Get data" button begin.
    LblProgress = Named(new QLabel(QStringLiteral("Get data progress:"), GrpBxFileList), "LblProgress");
    LblProgress->move(8, 248);
    LblProgress->adjustSize();
    ProgressBar1 = Named(new QProgressBar(GrpBxFileList), "ProgressBar1");
    ProgressBar1->setGeometry(8, 265, 337, 15);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    MemoTmp = Named(new QPlainTextEdit(GrpBxFileList), "MemoTmp");
    MemoTmp->setGeometry(8, 280, 233, 57);
    MemoTmp->setReadOnly(true);
    MemoTmp->setEnabled(false);
    MemoTmp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoTmp->setFont(PixelFont(QStringLiteral("新宋体"), 13));
    // The memo is disabled, which would grey its text; the colour is therefore set for the
    // Disabled group, the one Qt paints it with.
    QPalette memoPalette = MemoTmp->palette();
    memoPalette.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
    MemoTmp->setPalette(memoPalette);

    BitBtnUpload = Named(new QPushButton(QStringLiteral("Get data"), GrpBxFileList), "BitBtnUpload");
    BitBtnUpload->setGeometry(248, 280, 97, 57);
    BitBtnUpload->setFont(PixelFont(QStringLiteral("新宋体"), 16, true));
    QPalette uploadPalette = BitBtnUpload->palette();
    uploadPalette.setColor(QPalette::ButtonText, Qt::blue);
    BitBtnUpload->setPalette(uploadPalette);

    QStatusBar *bar = Named(new QStatusBar(this), "StatusBarFS");
    setStatusBar(bar);
    bar->setSizeGripEnabled(false);
    StatusPanel1 = Named(new QLabel(QStringLiteral("FusionSplicer"), bar), "StatusPanel1");
    StatusPanel1->setFixedWidth(600);
    // The text is a placeholder until FormCreate puts kVersion in its place.
    StatusPanel2 = Named(new QLabel(QStringLiteral("V1.0x"), bar), "StatusPanel2");
    StatusPanel2->setFixedWidth(200);
    bar->addWidget(StatusPanel1);
    bar->addWidget(StatusPanel2);
    // The job's position takes the right end of the first panel, which
    // the caption leaves empty: the bar, and so the window, keep their width.
    StatusPanelJob = Named(new QLabel(StatusPanel1), "StatusPanelJob");
    StatusPanelPort = Named(new QLabel(StatusPanel1), "StatusPanelPort");
    StatusPanelPort->setToolTip(QStringLiteral("The window takes the port only while it gets data; "
                                               "other programs may use it meanwhile."));
    auto *inFirstPanel = new QHBoxLayout(StatusPanel1);
    inFirstPanel->setContentsMargins(0, 0, 8, 0);
    inFirstPanel->setSpacing(16);
    // The stretch takes up the spare width and so pushes the two labels after it to the right end
    // of the panel.
    inFirstPanel->addStretch(1);
    inFirstPanel->addWidget(StatusPanelPort);
    inFirstPanel->addWidget(StatusPanelJob);
    StatusPanelArchive = Named(new QLabel(bar), "StatusPanelArchive");
    bar->addPermanentWidget(StatusPanelArchive, 1);

    TransferTimers.setObjectName(QStringLiteral("TransferTimers"));
    TmrInfo = TransferTimers.Get(ITransferClock::Info);
    TmrData = TransferTimers.Get(ITransferClock::Data);
    TmrInfo->setInterval(TTransferSettings::kDefaultRequestGapMs);
    TmrData->setInterval(TTransferSettings::kDefaultRequestGapMs);
    TransferTimers.Drive(Transfer);

    // Outer size 911 by 428, centred. The frame belongs to the window
    // manager and is not known before the window is shown, so the client
    // area is the outer size less a classic frame (4 px borders, 26 px title):
    // 903 by 394, room for the group boxes (right edge 897, bottom 353)
    // between the menu and the status bar.
    resize(911 - 2 * 4, 428 - 26 - 2 * 4);
    // On a screen with 1920 by 1080 available from 0,0, the centre is 959,539. The client
    // rectangle's own centre is 451,196, so the window goes to 508,343. Without a primary screen
    // the window manager places it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFrmMain::buildMenu()
{
    QMenuBar *bar = Named(new QMenuBar(this), "MainMenu1");
    setMenuBar(bar);
    MIOperate = Named(bar->addMenu(QStringLiteral("Operate(&O)")), "MIOperate");
    MIGetData = Named(MIOperate->addAction(QStringLiteral("Get data(&G)")), "MIGetData");
    MIStop = Named(MIOperate->addAction(QStringLiteral("Stop(&S)")), "MIStop");
    // With the window context, Escape stops a transfer whichever widget of this window has the
    // focus, but not while a dialog is the active window.
    MIStop->setShortcut(QKeySequence(Qt::Key_Escape));
    MIStop->setShortcutContext(Qt::WindowShortcut);
    MIExit = Named(MIOperate->addAction(QStringLiteral("Exit(&X)")), "MIExit");
    MISettings = Named(bar->addMenu(QStringLiteral("Set(&S)")), "MISettings");
    MISetCom = Named(MISettings->addAction(QStringLiteral("Com set(&C)")), "MISetCom");
    MISetTransfer = Named(MISettings->addAction(QStringLiteral("Transfer set(&T)")), "MISetTransfer");
    MISetArchive = Named(MISettings->addAction(QStringLiteral("Archive set(&A)")), "MISetArchive");
    MIHelp = Named(bar->addMenu(QStringLiteral("Help(&H)")), "MIHelp");
    MIAbout = Named(MIHelp->addAction(QStringLiteral("About(&A)")), "MIAbout");
    // The report menu is made first because the job menu is given a pointer to it. StatusPanelJob
    // must exist as well, so buildWindow runs before this method.
    ReportMenu = new TReportMenu(this, MIHelp, FLstBxRec);
    JobMenu = new TJobMenu(this, MIHelp, ReportMenu, FLstBxRec, StatusPanelJob,
                           [this](const QString &line) { StatusAppend(line); });
    JobMenu->AsBuilt()->SetRecordViewer([this](const QByteArray &bytes) { ViewRecordBytes(bytes); });
}

// Handlers may throw, and Qt does not support exceptions passing from a slot into its event loop.
// Connect new handlers through Guarded as well.
void TFrmMain::wireEvents()
{
    connect(MIGetData, &QAction::triggered, this, Guarded([this] { MIGetDataClick(); }));
    connect(MIStop, &QAction::triggered, this, Guarded([this] { MIStopClick(); }));
    connect(MIExit, &QAction::triggered, this, Guarded([this] { MIExitClick(); }));
    connect(MISetCom, &QAction::triggered, this, Guarded([this] { MISetComClick(); }));
    connect(MISetTransfer, &QAction::triggered, this, Guarded([this] { MISetTransferClick(); }));
    connect(MISetArchive, &QAction::triggered, this, Guarded([this] { MISetArchiveClick(); }));
    connect(MIAbout, &QAction::triggered, this, Guarded([this] { MIAboutClick(); }));
    connect(BitBtnUpload, &QPushButton::clicked, this, Guarded([this] { BitBtnUploadClick(); }));
    connect(BitBtnView, &QPushButton::clicked, this, Guarded([this] { BitBtnViewClick(); }));
    connect(BitBtnDel, &QPushButton::clicked, this, Guarded([this] { BitBtnDelClick(); }));
    connect(BitBtnClear, &QPushButton::clicked, this, Guarded([this] { BitBtnClearClick(); }));
    connect(BitBtnOpenDir, &QPushButton::clicked, this, Guarded([this] { BitBtnOpenDirClick(); }));
    connect(LstVwFile, &QTableView::doubleClicked, this, Guarded([this] { LstVwFileDblClick(); }));
    connect(FLstBxRec, &TFileList::OnChange, this, Guarded([this] { FLstBxRecChange(); }));
    connect(SPComm1, &TComm::OnReceiveData, this,
            Guarded([this](const QByteArray &chunk) { SPComm1ReceiveData(chunk); }));
    connect(SPComm1, &TComm::OnLineLost, this, Guarded([this](const QString &reason) {
        // The transfer is ended before the throw, because nothing after the throw runs. The throw
        // is how this handler reports the loss to the user.
        Transfer.Abort();
        throw EAppError(QStringLiteral("The connection on %1 was lost: %2").arg(SPComm1->CommName, reason));
    }));
}

// ---- Start-up and menu ------------------------------------------------------

void TFrmMain::FormCreate()
{
    SPComm1->XoffChar = 25;
    SPComm1->XonChar = 23;
    // Pacing never stops start-up: a bad value stands for its default.
    Transfer.SetSettings(TTransferSettings::Read());
    const TStoredComm stored = TStoredComm::Read();
    CommDev = stored.device.isEmpty() ? QStringLiteral("COM1") : stored.device;
    try {
        CommBaud = stored.Baud();
    } catch (const EConvertError &) {
        m_badBaudText = stored.baudText;
        throw;
    }
    // The port is tried before InitRecDir: a failed open clears the status memo, which would wipe
    // the line saying where records are saved.
    CheckComm();
    setWindowTitle(QLatin1String(kCaption));
    StatusPanel1->setText(QLatin1String(kCaption));
    StatusPanel2->setText(QLatin1String(kVersion));
    InitRecDir();
}

void TFrmMain::MIGetDataClick()
{
    BitBtnUploadClick();
}

void TFrmMain::MIStopClick()
{
    Transfer.Stop();
}

void TFrmMain::MIExitClick()
{
    // Stopped here because quitting need not deliver a close event to the window.
    StopArchive();
    QApplication::quit();
}

void TFrmMain::MISetComClick()
{
    TFrmComLink dialog(this);
    // The port chosen is shown as the one at start is: can it be opened?
    if (dialog.exec() == QDialog::Accepted && !Transfer.IsRunning())
        CheckComm();
}

void TFrmMain::MISetTransferClick()
{
    TFrmTransferSet dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        Transfer.SetSettings(dialog.Settings());
}

void TFrmMain::MIAboutClick()
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About"), QStringLiteral("Ver：V1.02"),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.exec();
}

// ---- Port -------------------------------------------------------------------

void TFrmMain::ApplyCommSettings()
{
    SPComm1->CommName = CommDev;
    SPComm1->BaudRate = CommBaud;
}

void TFrmMain::CloseComm()
{
    SPComm1->StopComm();
}

// Returns false after an ECommOpenError, with the reason already on the status bar and in the
// memo; any other exception passes to the caller. It closes the port first, so new settings are
// applied to a closed port and calling it on an open one reopens it.
bool TFrmMain::OpenComm()
{
    CloseComm();
    ApplyCommSettings();
    try {
        SPComm1->StartComm();
        showPortState(QStringLiteral("in use"));
        return true;
    } catch (const ECommOpenError &error) {
        showPortState(error.holder().isEmpty() ? QStringLiteral("cannot be opened")
                                               : QStringLiteral("held by ") + error.holder());
        // The one failure reported as a status line rather than an error box,
        // with a hint where one helps.
        StatusClear();
        StatusAppend(QStringLiteral("Can not open com"));
        // The first reason that applies is given: a holder, then a bad rate, then the port's own
        // hint. A port held by another program is therefore reported as held even when the rate is
        // invalid too.
        if (!error.holder().isEmpty()) {
            StatusAppend(QStringLiteral("%1 is held by %2").arg(SPComm1->CommName, error.holder()));
        } else if (CommBaud <= 0) {
            // A rate of 0 with the stored text "fast" is reported as "fast", the text the user can
            // find in the settings file. A rate of -5 is reported as "-5".
            const QString text = CommBaud == 0 && !m_badBaudText.isEmpty() ? m_badBaudText : QString::number(CommBaud);
            StatusAppend(QStringLiteral("The baud rate \"%1\" in %2 is not valid: choose one under Set(S) > Com set(C)")
                             .arg(text, QDir::toNativeSeparators(SettingsFilePath())));
        } else if (!error.hint().isEmpty()) {
            StatusAppend(error.hint());
        }
        return false;
    }
}

// Only a successful open is followed by a release. After a failure the status bar keeps "held by
// ..." or "cannot be opened" instead of changing to "free".
void TFrmMain::CheckComm()
{
    if (OpenComm())
        ReleaseIdleComm();
}

void TFrmMain::ReleaseIdleComm()
{
    // Tested when the call runs, not when it was queued, so a transfer started in between keeps
    // its port.
    if (Transfer.IsRunning())
        return;
    CloseComm();
    showPortState(QStringLiteral("free"));
}

// Returns before the port is closed. The call is bound to this window, so Qt drops it if the
// window is destroyed first.
void TFrmMain::ReleaseComm()
{
    // The transfer ends inside the port's own read handler; the port is
    // closed once that has returned. A "Get data" in between keeps it.
    QMetaObject::invokeMethod(this, [this] { RunHandler([this] { ReleaseIdleComm(); }); }, Qt::QueuedConnection);
}

void TFrmMain::showPortState(const QString &state)
{
    StatusPanelPort->setText(QStringLiteral("Port %1: %2").arg(SPComm1->CommName, state));
}

// ---- Transfer ---------------------------------------------------------------

void TFrmMain::BitBtnUploadClick()
{
    Transfer.BitBtnUploadClick();
}

void TFrmMain::SPComm1ReceiveData(const QByteArray &chunk)
{
    Transfer.SPComm1ReceiveData(chunk);
}

// ---- What the transfer uses -------------------------------------------------

void TFrmMain::ShowCdtValue(int index, const QByteArray &value)
{
    CdtFields.Show(index, ShowText(value));
}

void TFrmMain::StatusClear()
{
    MemoTmp->clear();
}

void TFrmMain::StatusAppend(const QString &line)
{
    // A status line marks a step the user reads; the fields are shown as
    // they stand with it.
    CdtFields.Flush();
    MemoTmp->appendPlainText(line);
}

void TFrmMain::ShowProgress(const TTransferProgress &progress)
{
    // Once no transfer runs, the hand-off is flushed and the archive panel is redrawn to match.
    if (!progress.running) {
        ArchiveHandOff.Flush();
        showArchiveState();
    }
    QString text = QStringLiteral("%1 / %2").arg(progress.position).arg(progress.maximum);
    // A negative secondsLeft means there is no estimate. Position 3 of 12 then reads "3 / 12",
    // with no time after it.
    if (progress.running && progress.secondsLeft >= 0)
        text += QStringLiteral(", %1 left").arg(progress.TimeLeftText());
    ProgressBar1->setFormat(text);
    ProgressBar1->setTextVisible(true);
    // A bar whose range is 0..0 turns into a busy indicator; an empty count
    // shows as an empty bar instead. The position moves first when the count
    // drops below it, so the bar never falls back to "no position" (-1).
    const int maximum = qMax(progress.maximum, 1);
    // For example, with the bar at 80 of 100 and a new count of 20 at position 0, the value goes
    // to 0 before the maximum goes to 20. Lowering the maximum first would leave 80 out of range
    // and reset the bar. A count of 0 gives the range 0..1 with the value 0.
    if (ProgressBar1->value() > maximum)
        ProgressBar1->setValue(qMin(progress.position, maximum));
    ProgressBar1->setMaximum(maximum);
    ProgressBar1->setValue(progress.position);
}

void TFrmMain::WriteComm(const QByteArray &bytes)
{
    SPComm1->WriteCommData(bytes);
}

// The file is written first, so if that throws, nothing is handed to the archive. The record goes
// to the download folder even when the list shows another one, and then the refreshed list does
// not include it.
void TFrmMain::SaveRecord(const TRecvLog &log)
{
    const QByteArray fileName = SaveRecFile(m_downloadDir, log);
    // The file is the first copy; the archive gets its bytes on the side.
    ArchiveHandOff.Saved(log.Text(), fileName, m_downloadDir);
    showArchiveState();
    FLstBxRec->Update();
}
