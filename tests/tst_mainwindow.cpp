// The main window: its widgets and menu, start-up with and without a usable
// settings file and port, the error display, About, Get data and Exit.
#include "AppError.h"
#include "TestSupport.h"
#include "UAddrDef.h"
#include "ErrorBox.h"
#include "JobMenu.h"
#include "ReportMenu.h"
#include "TFrmRecordsTable.h"
#include "UMain.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

// Looks the box up by its object name and uses the result at once, so a test that calls this also
// needs a child named MemoTmp to exist; findChild gives null for a name it does not find.
QString StatusText(TFrmMain &window)
{
    return window.findChild<QPlainTextEdit *>(QStringLiteral("MemoTmp"))->toPlainText();
}

// Panel 1 gives StatusPanel1; any other number gives StatusPanel2, so callers pass 1 or 2.
QString PanelText(TFrmMain &window, int panel)
{
    return (panel == 1 ? window.StatusPanel1 : window.StatusPanel2)->text();
}

// Counts the model's rows, not painted ones, so it works on a window that was never shown.
int ListedRows(TFrmMain &window)
{
    return window.findChild<QTableView *>(QStringLiteral("LstVwFile"))->model()->rowCount();
}

// Makes no folders, so the caller creates the parent first. A failed open or a short write ends
// the whole program through qFatal, so a broken setup cannot pass for a test result. The file
// closes on return, which puts its bytes on disk before a window looks for them.
void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

// Each test builds its own home folder and its own window. The home is declared before the window,
// and locals are destroyed in reverse, so the window is gone before the home it was given.
// CommDev, CommBaud and RecDir are reached without a window: they are shared by the tests in this
// process, and a test that changes one cannot count on the window to hold it.
class TstMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // With no settings file the defaults apply, and a port that cannot be opened costs one status
    // line only: the caption, both panels and the file list are still filled in afterwards.
    void startsWithoutSettings()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        // WriteFile makes no folders, so the record folder has to exist before the file goes in.
        QVERIFY(QDir().mkpath(home.recDir()));
        // Written before the window is built and never announced to it, so the one row counted
        // below shows that start-up reads the folder itself.
        WriteFile(home.recDir() + QStringLiteral("0001_2024-01-02 03-04-05.txt"), "Name=0001\r\n");
        TFrmMain window(home.folders());
        QCOMPARE(CommDev, QStringLiteral("COM1"));
        QCOMPARE(CommBaud, 57600);
        QCOMPARE(window.SPComm1->CommName, QStringLiteral("COM1"));
        QCOMPARE(window.SPComm1->BaudRate, 57600);
        // The cast gives QCOMPARE the same type on both sides and makes a mismatch print as
        // numbers, not as control characters.
        QCOMPARE(int(window.SPComm1->XonChar), 23);
        QCOMPARE(int(window.SPComm1->XoffChar), 25);
        QVERIFY(!window.SPComm1->isOpen());
        QCOMPARE(StatusText(window), QStringLiteral("Can not open com"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Fusion Splicer"));
        QCOMPARE(PanelText(window, 1), QStringLiteral("Fusion Splicer"));
        QCOMPARE(PanelText(window, 2), QStringLiteral("V1.02"));
        QCOMPARE(ListedRows(window), 1);
        QVERIFY(errors.messages.isEmpty());
        QVERIFY(!QFileInfo::exists(home.iniPath())); // start-up writes no settings
    }

    void startsWithOpenablePort()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        Pty pty;
        // The device is the far side of a pseudo-terminal, so the open succeeds without a real
        // serial port.
        home.writeIni("[Comm]\r\nCommDev=" + pty.slavePath().toLocal8Bit() + "\r\nBaud=115200\r\n");
        TFrmMain window(home.folders());
        QCOMPARE(CommDev, pty.slavePath());
        QCOMPARE(CommBaud, 115200);
        // Opened to show that it can be, then let go until "Get data".
        QVERIFY(!window.SPComm1->isOpen());
        QCOMPARE(window.StatusPanelPort->text(), QStringLiteral("Port %1: free").arg(pty.slavePath()));
        QCOMPARE(window.SPComm1->BaudRate, 115200);
        // An open that failed would have left its line here, as it does in startsWithoutSettings.
        QCOMPARE(StatusText(window), QString());
        QCOMPARE(PanelText(window, 2), QStringLiteral("V1.02"));
        // Nothing in this test makes the folder, and badBaudStopsStartUp finds it absent when
        // start-up is cut short, so this step of start-up made it.
        QVERIFY(QFileInfo(home.recDir()).isDir());
        QVERIFY(errors.messages.isEmpty());
    }

    // Opens a working port first, then makes the next open fail, to show that a failed open closes
    // the old port and leaves nothing but its own line in the status box.
    void failedOpenIsOneStatusLine()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        Pty pty;
        home.writeIni("[Comm]\nCommDev=" + pty.slavePath().toLocal8Bit() + "\n");
        TFrmMain window(home.folders());
        QVERIFY(window.OpenComm());
        QVERIFY(window.SPComm1->isOpen());
        // Stands for the text of an earlier transfer. The exact comparison below fails if this
        // line survives the second open.
        window.MemoTmp->appendPlainText(QStringLiteral("Record count:3"));
        CommDev.clear(); // as the settings dialog may leave it
        window.OpenComm();
        QVERIFY(!window.SPComm1->isOpen()); // the open port was closed first
        QCOMPARE(StatusText(window), QStringLiteral("Can not open com"));
        QVERIFY(errors.messages.isEmpty());
    }

    void badBaudStopsStartUp_data()
    {
        QTest::addColumn<QByteArray>("baud");
        QTest::newRow("word") << QByteArray("fast");
        QTest::newRow("inner blank") << QByteArray("576 00");
        // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number holds. Cut to
        // 32 bits it would become 0, the same CommBaud the test expects after a refusal, so it is
        // the error message that shows the text was refused and not wrapped.
        QTest::newRow("too large") << QByteArray("4294967296");
    }
    // Start-up takes the device, fails on the baud rate and leaves out the steps after it. The
    // checks follow that order: one error, the device already set, the rate 0, then the panels and
    // the folder untouched.
    void badBaudStopsStartUp()
    {
        QFETCH(QByteArray, baud);
        IsolatedHome home;
        ErrorRecorder errors;
        Pty pty; // a port that would open, had start-up got that far
        home.writeIni("[Comm]\r\nCommDev=" + pty.slavePath().toLocal8Bit() + "\r\nBaud=" + baud + "\r\n");
        TFrmMain window(home.folders());
        QCOMPARE(errors.messages.size(), 1);
        // The quotes are part of the search, so the message has to hold the whole value as
        // written: for the second row '576 00', not just 576.
        QVERIFY2(errors.messages.first().contains(QLatin1Char('\'') + QString::fromLatin1(baud) + QLatin1Char('\'')),
                 qPrintable(errors.messages.first()));
        QCOMPARE(CommDev, pty.slavePath());
        QCOMPARE(CommBaud, 0);
        QVERIFY(!window.SPComm1->isOpen());
        QCOMPARE(StatusText(window), QString());
        // These are the texts from before the last steps of start-up. A full start shows "Fusion
        // Splicer" with a blank, and V1.02, so the panels tell how far it got.
        QCOMPARE(PanelText(window, 1), QStringLiteral("FusionSplicer"));
        QCOMPARE(PanelText(window, 2), QStringLiteral("V1.0x"));
        // The record folder step did not run: nothing created, nothing listed.
        QVERIFY(!QFileInfo::exists(home.recDir()));
        QCOMPARE(RecDir, QString());
        QCOMPARE(ListedRows(window), 0);

        // "Get data" cannot open the port either, and says why and where
        // to mend it.
        window.BitBtnUpload->click();
        // click() runs the connected slots before it returns, so the lines can be read without
        // waiting.
        const QStringList status = StatusLines(window);
        QCOMPARE(status.size(), 2);
        QCOMPARE(status[0], QStringLiteral("Can not open com"));
        // The second line has to name the rejected value, the menu path and the settings file. The
        // path is compared with native separators, the form shown to the user.
        QVERIFY2(status[1].contains(QLatin1Char('"') + QString::fromLatin1(baud) + QLatin1Char('"'))
                     && status[1].contains(QStringLiteral("Set(S) > Com set(C)"))
                     && status[1].contains(QDir::toNativeSeparators(home.iniPath())),
                 qPrintable(status[1]));
        QVERIFY(!window.SPComm1->isOpen());
        // Still the one error from start-up: the failed "Get data" reports in the status box and
        // not through the error display.
        QCOMPARE(errors.messages.size(), 1);
    }

    void errorInStartUpShowsMessageBox()
    {
        // The program's display, no recorder: the error reaches a real
        // message box with its text.
        IsolatedHome home;
        // No device is given, since the bad rate ends start-up before a port is needed.
        home.writeIni("[Comm]\nBaud=fast\n");
        InstallErrorBox();
        // The display is set for the whole process and would outlive this test. The guard takes it
        // out even when a failed check returns early, and, being declared before the window, runs
        // after the window is destroyed.
        const auto restore = qScopeGuard([] { SetErrorDisplay({}); });
        // Has to stand ready before the window is built: the box opens inside the constructor and
        // is modal, so without an answer the constructor would not return.
        ModalAnswer answer;
        TFrmMain window(home.folders());
        QVERIFY(answer.seen);
        QVERIFY2(answer.text.contains(QStringLiteral("'fast'")), qPrintable(answer.text));
        QCOMPARE(answer.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        // The constructor did return once the box was closed, with start-up cut short as in
        // badBaudStopsStartUp.
        QCOMPARE(PanelText(window, 2), QStringLiteral("V1.0x"));
    }

    // One row per object, tagged with its name so that a failure says which one. An empty parent
    // name is not checked. An empty caption is still compared, and suits types whose text the test
    // does not read.
    void widgetsCarryTheirNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry"); // an empty size checks the position only
        QTest::addColumn<QString>("caption");
        const auto row = [](const char *name, const char *cls, const char *parent, QRect rect, const char *caption) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << QString::fromLatin1(parent)
                                << rect << QString::fromUtf8(caption);
        };
        // Positions count from the parent's corner, so the buttons below are placed within their
        // group box. This box ends at x 529 and the next starts at 536, which leaves 7 pixels
        // between them.
        row("GrpBxInfo", "QGroupBox", "", QRect(0, 8, 529, 345), "File data");
        row("GrpBxFileList", "QGroupBox", "", QRect(536, 8, 361, 345), "File list");
        row("LstVwFile", "QTableView", "GrpBxFileList", QRect(8, 16, 249, 225), "");
        row("FLstBxRec", "TFileList", "", QRect(), "");
        row("BitBtnView", "QPushButton", "GrpBxFileList", QRect(270, 30, 75, 25), "View");
        row("BitBtnDel", "QPushButton", "GrpBxFileList", QRect(270, 70, 75, 25), "Del");
        row("BitBtnClear", "QPushButton", "GrpBxFileList", QRect(270, 110, 75, 25), "Clear");
        row("BitBtnOpenDir", "QPushButton", "GrpBxFileList", QRect(270, 150, 75, 25), "OpenDir");
        row("LblProgress", "QLabel", "GrpBxFileList", QRect(8, 248, 0, 0), "Get data progress:");
        row("ProgressBar1", "QProgressBar", "GrpBxFileList", QRect(8, 265, 337, 15), "");
        row("MemoTmp", "QPlainTextEdit", "GrpBxFileList", QRect(8, 280, 233, 57), "");
        row("BitBtnUpload", "QPushButton", "GrpBxFileList", QRect(248, 280, 97, 57), "Get data");
        row("StatusBarFS", "QStatusBar", "FrmMain", QRect(), "");
        row("SPComm1", "TComm", "FrmMain", QRect(), "");
        row("TmrInfo", "QTimer", "FrmMain", QRect(), "");
        row("TmrData", "QTimer", "FrmMain", QRect(), "");
        row("MainMenu1", "QMenuBar", "FrmMain", QRect(), "");
        row("MIOperate", "QMenu", "", QRect(), "Operate(&O)");
        row("MIGetData", "QAction", "", QRect(), "Get data(&G)");
        row("MIStop", "QAction", "", QRect(), "Stop(&S)");
        row("MIExit", "QAction", "", QRect(), "Exit(&X)");
        row("MISettings", "QMenu", "", QRect(), "Set(&S)");
        row("MISetCom", "QAction", "", QRect(), "Com set(&C)");
        row("MISetTransfer", "QAction", "", QRect(), "Transfer set(&T)");
        row("MIHelp", "QMenu", "", QRect(), "Help(&H)");
        row("MIAbout", "QAction", "", QRect(), "About(&A)");
        row("LblFiberType", "QLabel", "GrpBxInfo", QRect(16, 32, 0, 0), "FiberType:");
        row("EdtFiberType", "QLineEdit", "GrpBxInfo", QRect(128, 32, 121, 21), "");
        row("EdtFiberPreFusTime", "QLineEdit", "GrpBxInfo", QRect(384, 248, 121, 21), "");
    }
    void widgetsCarryTheirNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        IsolatedHome home;
        ErrorRecorder errors;
        TFrmMain window(home.folders());
        QCOMPARE(window.objectName(), QStringLiteral("FrmMain"));
        // Searches the whole object tree, so a count of one catches a missing name as well as one
        // used twice.
        const QList<QObject *> found = window.findChildren<QObject *>(name);
        QCOMPARE(found.size(), 1);
        QObject *object = found.first();
        // inherits() goes by the class name and accepts subclasses, so a derived widget passes; on
        // failure the actual class is printed.
        QVERIFY2(object->inherits(className.toLatin1().constData()), object->metaObject()->className());
        if (!parentName.isEmpty())
            QCOMPARE(object->parent()->objectName(), parentName);
        if (auto *widget = qobject_cast<QWidget *>(object); widget && !geometry.isNull()) {
            QCOMPARE(widget->pos(), geometry.topLeft());
            if (geometry.width() > 0)
                QCOMPARE(widget->size(), geometry.size());
        }
        // Stays empty for types not listed below, such as line edits and timers. Their rows have
        // an empty caption, which therefore says nothing about what a line edit holds.
        QString text;
        if (auto *box = qobject_cast<QGroupBox *>(object))
            text = box->title();
        else if (auto *button = qobject_cast<QPushButton *>(object))
            text = button->text();
        else if (auto *label = qobject_cast<QLabel *>(object))
            text = label->text();
        else if (auto *menu = qobject_cast<QMenu *>(object))
            text = menu->title();
        else if (auto *action = qobject_cast<QAction *>(object))
            text = action->text();
        QCOMPARE(text, caption);
    }

    void windowAndMenuShape()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        TFrmMain window(home.folders());
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(window.windowFlags() & Qt::WindowSystemMenuHint);
        // The menu bar in order, each menu with its commands in order.
        const QList<QAction *> menus = window.menuBar()->actions();
        QCOMPARE(window.menuBar()->objectName(), QStringLiteral("MainMenu1"));
        QCOMPARE(menus.size(), 5);
        QCOMPARE(menus.at(0)->menu(), window.MIOperate);
        QCOMPARE(menus.at(1)->menu(), window.MISettings);
        // The report and job menus belong to objects of their own, which have to insert them
        // between Set and Help; adding them at the end would break this order.
        QCOMPARE(menus.at(2)->menu(), window.ReportMenu->MIReport);
        QCOMPARE(menus.at(3)->menu(), window.JobMenu->MIJob);
        QCOMPARE(menus.at(4)->menu(), window.MIHelp);
        QCOMPARE(window.ReportMenu->MIReport->title(), QStringLiteral("Report(&R)"));
        // actions() returns separators too, so these exact lists fail on an added separator as
        // well as on a new, missing or moved command.
        QCOMPARE(window.MIOperate->actions(), (QList<QAction *>{window.MIGetData, window.MIStop, window.MIExit}));
        QCOMPARE(window.MIStop->shortcut(), QKeySequence(Qt::Key_Escape));
        QCOMPARE(window.MISettings->actions(), (QList<QAction *>{window.MISetCom, window.MISetTransfer, window.MISetArchive}));
        QCOMPARE(window.MIHelp->actions(), QList<QAction *>{window.MIAbout});
        // The list's columns, the status box, the timers, the status bar.
        QAbstractItemModel *model = window.LstVwFile->model();
        QCOMPARE(model->columnCount(), 2);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Datetime"));
        QCOMPARE(window.LstVwFile->columnWidth(0), 100);
        QCOMPARE(window.LstVwFile->columnWidth(1), 140);
        QVERIFY(window.MemoTmp->isReadOnly());
        QVERIFY(!window.MemoTmp->isEnabled());
        // An idle window has no timer running, and a single-shot timer has to be started again for
        // each wait.
        for (QTimer *timer : {window.TmrInfo, window.TmrData}) {
            QCOMPARE(timer->interval(), 400);
            QVERIFY(timer->isSingleShot());
            QVERIFY(!timer->isActive());
        }
        QCOMPARE(window.StatusPanel1->width(), 600);
        QCOMPARE(window.StatusPanel2->width(), 200);
        QCOMPARE(window.ProgressBar1->minimum(), 0);
        // Both group boxes fit whole between the menu and the status bar.
        window.show();
        // The central widget gets its final size from the layout once the window is shown, so the
        // room is measured only after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize room = window.centralWidget()->size();
        for (QGroupBox *box : {window.GrpBxInfo, window.GrpBxFileList}) {
            const QRect rect = box->geometry();
            // QRect::right() is x + width - 1. The file list box at 536, 361 wide, ends at 896, so
            // the room must be at least 897 wide; with top 8 and height 345 its bottom is 352, so
            // at least 353 high.
            QVERIFY2(rect.right() < room.width() && rect.bottom() < room.height(),
                     qPrintable(QStringLiteral("%1 ends at %2,%3 in %4 by %5")
                                    .arg(box->objectName())
                                    .arg(rect.right())
                                    .arg(rect.bottom())
                                    .arg(room.width())
                                    .arg(room.height())));
        }
    }

    void captionsFit()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        TFrmMain window(home.folders());
        // Label i is paired with edit i, so both lists have to be kept in the same order.
        for (size_t i = 0; i < window.CdtLabels.size(); ++i) {
            const QLabel *label = window.CdtLabels.at(i);
            const QLineEdit *edit = window.CdtEdits.at(i);
            // Measures the text in the font really in use, not the label's own width. "FiberType:"
            // starts at 16 and its field at 128, so the text must stay under 112 pixels.
            const int right = label->x() + label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(right < edit->x(), qPrintable(QStringLiteral("%1 reaches x=%2, its field starts at %3 (font %4)")
                                                       .arg(label->text())
                                                       .arg(right)
                                                       .arg(edit->x())
                                                       .arg(QFontInfo(label->font()).family())));
        }
        const QPushButton *upload = window.BitBtnUpload;
        // Leaves 8 pixels for the button's frame: at 97 wide, the text has to be narrower than 89.
        QVERIFY(upload->fontMetrics().horizontalAdvance(upload->text()) < upload->width() - 8);
        // "新宋体" resolves to a font that has the full-width colon.
        QVERIFY(window.MemoTmp->fontMetrics().inFontUcs4(0xFF1A));
    }

    void aboutBox()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        TFrmMain window(home.folders());
        window.StatusPanel2->setText(QStringLiteral("V9.99")); // the box does not read the panel
        // Needed before the trigger, which returns only after the modal box has been closed.
        ModalAnswer answer;
        window.MIAbout->trigger();
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QStringLiteral("About"));
        QCOMPARE(answer.text, QStringLiteral("Ver：V1.02"));
        QCOMPARE(answer.icon, QMessageBox::NoIcon);
        QCOMPARE(answer.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        QVERIFY(errors.messages.isEmpty());
    }

    void getDataFromMenuOrButton_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("menu") << true;
        QTest::newRow("button") << false;
    }
    // Both ways in must do the same: clear the status box, reopen the port with the current
    // settings and send the request.
    void getDataFromMenuOrButton()
    {
        QFETCH(bool, fromMenu);
        IsolatedHome home;
        ErrorRecorder errors;
        Pty pty;
        home.writeIni("[Comm]\nCommDev=" + pty.slavePath().toLocal8Bit() + "\n");
        TFrmMain window(home.folders());
        window.MemoTmp->appendPlainText(QStringLiteral("old line"));
        // The settings as they are now are used by the reopen.
        CommBaud = 19200;
        if (fromMenu)
            window.MIGetData->trigger();
        else
            window.BitBtnUpload->click();
        // Read at the other end of the pseudo-terminal, so the request has really left through the
        // port and not merely been queued.
        QCOMPARE(pty.read(3000, "FN\r\n"), QByteArrayLiteral("FN\r\n"));
        QVERIFY(window.SPComm1->isOpen());
        QCOMPARE(window.SPComm1->BaudRate, 19200);
        QVERIFY(!StatusText(window).contains(QStringLiteral("old line")));
        QVERIFY(errors.messages.isEmpty());
    }

    // Last: it runs the application's own message loop.
    void exitEndsTheMessageLoop()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        TFrmMain window(home.folders());
        window.show();
        // A quit before exec() has no effect, so the menu command is put on a zero timer, which
        // fires only once the loop is running.
        QTimer exit;
        exit.setSingleShot(true);
        connect(&exit, &QTimer::timeout, window.MIExit, &QAction::trigger);
        exit.start(0);
        // Keeps a broken Exit from hanging the run: after 5 seconds the loop ends with 42, which
        // the comparison with 0 reports.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(42); });
        giveUp.start(5000);
        QCOMPARE(QApplication::exec(), 0);
        // A single-shot timer that has fired is no longer active, so this shows that Exit ended
        // the loop and not the time limit.
        QVERIFY(giveUp.isActive());
    }
};

// Creates the QApplication that widgets need and runs the test slots in the order they are
// declared, which is what keeps the exit test last.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
