// The port settings dialog: its layout, what it shows from the settings file,
// what OK stores, what closing it without OK leaves alone, bad baud rates, and
// the next "Get data" opening the port chosen in it.
#include "TestSupport.h"
#include "TComm.h"
#include "UAddrDef.h"
#include "UComLink.h"
#include "UMain.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Runs `step` on the port settings dialog once it is shown modally. A dialog
// still open a few seconds later is closed without OK, so a failed step ends
// the test instead of hanging it.
void OnShownDialog(std::function<void(TFrmComLink &)> step, bool *ran)
{
    // The counter and the function live on the heap because OnShownDialog returns before the first
    // poll runs; the copies captured by the lambda keep them alive between timer shots.
    auto attempts = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [step, ran, attempts, poll] {
        // Until the dialog is up there is no active modal widget, and the cast also gives null for
        // a modal widget of another type, so both cases simply mean "try again".
        auto *dialog = qobject_cast<TFrmComLink *>(QApplication::activeModalWidget());
        if (!dialog) {
            // 500 tries at 10 ms give the dialog about five seconds to appear. After that polling
            // stops and *ran stays false, which the caller's QVERIFY(ran) reports.
            if (++*attempts < 500)
                QTimer::singleShot(10, *poll);
            return;
        }
        *poll = nullptr; // ends the self-reference
        *ran = true;
        // Armed before the step, so it also covers a step that returns early. The dialog is the
        // timer's context object, so the shot is dropped if the dialog is destroyed first.
        QTimer::singleShot(5000, dialog, [dialog] { dialog->reject(); });
        // The step runs inside the dialog's own event loop. A failing QCOMPARE in it returns from
        // the step only and leaves the dialog open, which is when the timer above is needed.
        step(*dialog);
    };
    // Call this before opening the dialog, since opening it blocks: the zero delay fires once that
    // event loop turns. The timer holds its own copy of the function, so clearing *poll during a
    // run does not destroy the captures in use. The `ran` flag must outlive the dialog.
    QTimer::singleShot(0, *poll);
}

QStringList IniLines(const IsolatedHome &home)
{
    // Trimming makes "\r\n" and "\n" files compare alike, but it also removes trailing blanks, so
    // a value such as "paEven " has to be checked on the raw bytes instead.
    QStringList lines;
    for (const QByteArray &line : home.readIni().split('\n'))
        lines.append(QString::fromUtf8(line).trimmed());
    return lines;
}

// The settings in use, as one comparable value.
QStringList InUse()
{
    return {CommDev, QString::number(CommBaud), CommParity};
}

// These variables outlive a single test, so a test that compares them sets them here or builds a
// main window first instead of relying on what the previous test left.
void SetInUse(const QString &dev, int baud, const QString &parity)
{
    CommDev = dev;
    CommBaud = baud;
    CommParity = parity;
}

} // namespace

// Each test creates its IsolatedHome before any dialog or main window, because the dialog already
// reads the settings file in its constructor. Slots ending in _data supply the rows for the test
// of the same name.
class TstComLink : public QObject
{
    Q_OBJECT
private slots:
    void layout()
    {
        IsolatedHome home;
        TFrmComLink dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("FrmComLink"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Com set"));
        // Equal minimum and maximum sizes mean the user cannot resize the dialog, so the fixed
        // child positions checked here stay valid.
        QCOMPARE(dialog.minimumSize(), QSize(241, 183));
        QCOMPARE(dialog.maximumSize(), QSize(241, 183));
        QCOMPARE(dialog.font().pixelSize(), 13);
        auto *group = dialog.findChild<QGroupBox *>(QStringLiteral("GrpBxComm"));
        QVERIFY(group);
        QCOMPARE(group->title(), QStringLiteral("Com"));
        QCOMPARE(group->geometry(), QRect(16, 10, 209, 127));
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("BitBtnClose"));
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("Ok(&O)"));
        QCOMPARE(ok->geometry(), QRect(151, 145, 75, 25));
        // Being the default button is what lets Enter in one of the boxes act as OK;
        // nextGetDataOpensChosenPort depends on it.
        QVERIFY(ok->isDefault());
        // Nothing else to press: no cancel button.
        QCOMPARE(dialog.findChildren<QPushButton *>().size(), 1);
    }

    void rows_data()
    {
        QTest::addColumn<QString>("labelName");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<int>("top");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("shown");

        // After the eight COM names, the serial devices this machine reports.
        QStringList devices;
        // The device list differs between machines, so it is worked out here rather than written
        // down. With /dev/ttyUSB0 and /dev/ttyS0 reported, the box must hold COM1 to COM8, then
        // /dev/ttyS0, then /dev/ttyUSB0.
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            devices.append(info.systemLocation());
        std::sort(devices.begin(), devices.end());
        // Only the first of equal names is kept, so the sorted order survives.
        devices.removeDuplicates();
        QStringList ports;
        for (int i = 1; i <= 8; ++i)
            ports.append(QStringLiteral("COM%1").arg(i));

        // One `top` value serves both the label and its box. The gaps between the rows are not
        // equal: 32 pixels, then 34.
        QTest::newRow("port") << "LblComm" << "Com：" << "CbBxComm" << 25 << ports + devices << "COM1";
        QTest::newRow("baud") << "LblBaud" << "Baudrate：" << "CbBxBaud" << 57
                              << QStringList{"57600", "115200"} << "115200";
        // The blank at the end of "paEven " belongs to the item and must not be tidied away.
        QTest::newRow("parity") << "LblParity" << "Parity：" << "CbBxParity" << 91
                                << QStringList{"paNone", "paOdd", "paEven ", "paMark", "paSpace"} << "paNone";
    }

    void rows()
    {
        QFETCH(QString, labelName);
        QFETCH(QString, caption);
        QFETCH(QString, boxName);
        QFETCH(int, top);
        QFETCH(QStringList, items);
        QFETCH(QString, shown);

        IsolatedHome home;
        TFrmComLink dialog;
        // Searching from the group box, not the dialog, also checks that the controls sit inside
        // it.
        auto *label = dialog.GrpBxComm->findChild<QLabel *>(labelName);
        auto *box = dialog.GrpBxComm->findChild<QComboBox *>(boxName);
        QVERIFY(label);
        QVERIFY(box);
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->pos(), QPoint(18, top));
        QCOMPARE(box->pos(), QPoint(93, top));
        QCOMPARE(box->width(), 92);
        QVERIFY(box->isEditable());
        QStringList actual;
        for (int i = 0; i < box->count(); ++i)
            actual.append(box->itemText(i));
        QCOMPARE(actual, items);
        QCOMPARE(box->currentText(), shown);

        // Typed text is taken as it stands and does not join the list.
        box->lineEdit()->selectAll();
        // "zz9" begins none of the fixed items, so the box's completion has nothing of theirs to
        // fill in.
        QTest::keyClicks(box->lineEdit(), QStringLiteral("zz9"));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QCOMPARE(box->currentText(), QStringLiteral("zz9"));
        // An editable QComboBox by default appends typed text on Return, which would make the
        // count one higher.
        QCOMPARE(box->count(), items.size());
    }

    void noSettingsFile()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        SetInUse(QStringLiteral("COM1"), 57600, QString()); // as after a first start
        TFrmComLink dialog;
        QCOMPARE(dialog.CbBxComm->currentText(), QStringLiteral("COM1"));
        // The box shows its own initial text and not the rate in use, which is still 57600 at this
        // point.
        QCOMPARE(dialog.CbBxBaud->currentText(), QStringLiteral("115200"));
        QCOMPARE(dialog.CbBxParity->currentText(), QStringLiteral("paNone"));
        QCOMPARE(InUse(), (QStringList{"COM1", "57600", ""}));
        // Building the dialog must only read; the file may appear no earlier than OK.
        QVERIFY(!QFile::exists(home.iniPath()));

        // The dialog is never shown here, yet click() still runs the button's handler, so no event
        // loop is needed.
        dialog.BitBtnClose->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // OK stores what the boxes show, so the rate goes from 57600 to 115200 although nobody
        // touched the box.
        QCOMPARE(InUse(), (QStringList{"COM1", "115200", "paNone"}));
        const QStringList lines = IniLines(home);
        QCOMPARE(lines.value(0), QStringLiteral("[Comm]"));
        QVERIFY2(lines.contains("CommDev=COM1"), qPrintable(lines.join('|')));
        QVERIFY2(lines.contains("Baud=115200"), qPrintable(lines.join('|')));
        QVERIFY2(lines.contains("Parity=paNone"), qPrintable(lines.join('|')));
        QVERIFY(errors.messages.isEmpty());
    }

    void storedSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("parity");

        // Section, keys and values are all matched without regard to letter case, and a match
        // takes the list's spelling: "com3" becomes "COM3", "PAODD" becomes "paOdd".
        QTest::newRow("list items in other letter case")
            << QByteArray("[comm]\ncommdev=com3\nbaud=57600\nparity=PAODD\n") << "COM3" << "57600" << "paOdd";
        QTest::newRow("port name beyond the list")
            << QByteArray("[Comm]\nCommDev=COM12\nBaud=115200\nParity=paMark\n") << "COM12" << "115200" << "paMark";
        QTest::newRow("device path")
            << QByteArray("[Comm]\nCommDev=/dev/ttyUSB0\nBaud=57600\nParity=paSpace\n") << "/dev/ttyUSB0" << "57600"
            << "paSpace";
        // Baud and Parity have no line here, so this row also covers missing keys: the initial
        // texts stay.
        QTest::newRow("device path keeps its letter case")
            << QByteArray("[Comm]\nCommDev=/dev/TTYUSB7\n") << "/dev/TTYUSB7" << "115200" << "paNone";
        // 9600 is not offered in the list but is a valid number, so OK accepts it; the parity name
        // is not checked against the list at all.
        QTest::newRow("baud and parity beyond the lists are kept as stored")
            << QByteArray("[Comm]\nCommDev=COM8\nBaud=9600\nParity=paWhatever\n") << "COM8" << "9600" << "paWhatever";
        QTest::newRow("empty values keep the initial texts")
            << QByteArray("[Comm]\nCommDev=\nBaud=\nParity=\n") << "COM1" << "115200" << "paNone";
    }

    void storedSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, port);
        QFETCH(QString, baud);
        QFETCH(QString, parity);

        IsolatedHome home;
        ErrorRecorder errors;
        home.writeIni(ini);
        // No row uses these values, so a box filled from the settings in use, or a variable
        // changed too early, cannot pass by chance.
        SetInUse(QStringLiteral("ttyS9"), 4800, QStringLiteral("in use"));
        TFrmComLink dialog;
        QCOMPARE(dialog.CbBxComm->currentText(), port);
        QCOMPARE(dialog.CbBxBaud->currentText(), baud);
        QCOMPARE(dialog.CbBxParity->currentText(), parity);
        // Showing them changes nothing in use.
        QCOMPARE(InUse(), (QStringList{"ttyS9", "4800", "in use"}));

        dialog.BitBtnClose->click();
        QCOMPARE(InUse(), (QStringList{port, baud, parity}));
        // Reading back through ReadIniStr checks the stored file separately from the variables
        // compared above.
        QCOMPARE(ReadIniStr("Comm", "CommDev"), port);
        QCOMPARE(ReadIniStr("Comm", "Baud"), baud);
        QCOMPARE(ReadIniStr("Comm", "Parity"), parity);
        QVERIFY(errors.messages.isEmpty());
    }

    // The settings file gives values back without their trailing blanks; the
    // parity item "paEven " must still be found and written back whole.
    void parityWithTrailingBlankSurvivesOk()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        home.writeIni("[Comm]\nCommDev=COM2\nBaud=57600\nParity=paEven \n");
        TFrmComLink dialog;
        QCOMPARE(dialog.CbBxParity->currentText(), QStringLiteral("paEven "));
        dialog.BitBtnClose->click();
        QCOMPARE(CommParity, QStringLiteral("paEven "));
        // Checked on the raw bytes because IniLines would trim the very blank in question; either
        // line ending is accepted.
        QVERIFY2(home.readIni().contains("Parity=paEven \r\n") || home.readIni().contains("Parity=paEven \n"),
                 home.readIni().constData());
        QVERIFY(errors.messages.isEmpty());
    }

    void closeWithoutOkChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // Closing the frame and pressing Escape reach the dialog by different events, so both are
        // tried.
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("no settings file, frame closed") << QByteArray() << false;
        QTest::newRow("no settings file, Escape") << QByteArray() << true;
        QTest::newRow("stored settings")
            << QByteArray("[Comm]\nCommDev=COM5\nBaud=57600\nParity=paOdd\n") << false;
    }

    void closeWithoutOkChangesNothing()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, byEscape);

        IsolatedHome home;
        ErrorRecorder errors;
        // The first file must exist before the main window is built and the second is written
        // afterwards. If opening the dialog reloaded the settings, COM6 would turn up in InUse().
        if (!ini.isEmpty())
            home.writeIni(ini);
        TFrmMain window(home.folders());
        // The file may have changed since start-up; what is in use stays.
        if (!ini.isEmpty())
            home.writeIni("[Comm]\nCommDev=COM6\nBaud=115200\nParity=paMark\n");
        const QStringList before = InUse();
        const QByteArray fileBefore = home.readIni();

        bool ran = false;
        OnShownDialog(
            [byEscape](TFrmComLink &dialog) {
                // The edits give the dialog something to discard; without them a close that stored
                // the boxes might go unnoticed.
                dialog.CbBxComm->setEditText(QStringLiteral("COM7"));
                dialog.CbBxBaud->setEditText(QStringLiteral("9600"));
                if (byEscape)
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                else
                    dialog.close();
            },
            &ran);
        // This call returns only after the dialog has closed, so `ran` and the settings can be
        // checked straight after it.
        window.MISetComClick();
        QVERIFY(ran);
        QCOMPARE(InUse(), before);
        QCOMPARE(home.readIni(), fileBefore);
        if (ini.isEmpty())
            QCOMPARE(CommDev, QStringLiteral("COM1")); // the next "Get data" still has a port to open
        QVERIFY(errors.messages.isEmpty());
    }

    void badBaudOnOk_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::newRow("letters") << "12ab";
        // The text is converted as typed, so even one trailing blank makes it invalid.
        QTest::newRow("trailing blank") << "115200 ";
        QTest::newRow("empty") << "";
        // 4294967296 is 2 to the power 32. Cut to 32 bits it would become 0, so the conversion has
        // to report the overflow instead of wrapping.
        QTest::newRow("beyond 32 bits") << "4294967296";
    }

    void badBaudOnOk()
    {
        QFETCH(QString, baud);

        IsolatedHome home;
        ErrorRecorder errors;
        home.writeIni("[Comm]\nCommDev=COM2\nBaud=57600\nParity=paOdd\n");
        SetInUse(QStringLiteral("COM2"), 57600, QStringLiteral("paOdd"));
        const QByteArray fileBefore = home.readIni();

        TFrmComLink dialog;
        bool ran = false;
        OnShownDialog(
            [baud](TFrmComLink &shown) {
                shown.CbBxComm->setEditText(QStringLiteral("COM7"));
                shown.CbBxBaud->setEditText(baud);
                // Index 3 is "paMark", which differs from the "paOdd" in use, so a stored parity
                // would show.
                shown.CbBxParity->setCurrentIndex(3);
                shown.BitBtnClose->click();
            },
            &ran);
        const int result = dialog.exec();
        QVERIFY(ran);
        // The failed conversion is reported but does not keep the dialog open.
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(errors.messages.size(), 1);
        // The message quotes the rejected text exactly, so the empty row looks for two quotes with
        // nothing between them.
        QVERIFY2(errors.messages.first().contains(QLatin1Char('\'') + baud + QLatin1Char('\'')),
                 qPrintable(errors.messages.first()));
        // This pins the order of work on OK: the port is taken first, then the baud rate is
        // converted, and its failure stops everything after it. So COM7 is in use, while the old
        // baud and parity and the file stay as they were.
        QCOMPARE(InUse(), (QStringList{"COM7", "57600", "paOdd"}));
        QCOMPARE(home.readIni(), fileBefore);
    }

    void badBaudInFile()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        home.writeIni("[Comm]\nCommDev=com4\nBaud=fast\nParity=pamark\n");
        SetInUse(QStringLiteral("COM1"), 57600, QString());

        TFrmComLink dialog;
        // The message is already there before exec(), because the file is read during
        // construction.
        QCOMPARE(errors.messages, QStringList{"'fast' is not a valid integer value"});
        bool ran = false;
        OnShownDialog(
            [](TFrmComLink &shown) {
                // The bad rate must not stop the other two values from loading: "com4" and
                // "pamark" are still matched to their items, and the baud box keeps its initial
                // text.
                QCOMPARE(shown.CbBxComm->currentText(), QStringLiteral("COM4"));
                QCOMPARE(shown.CbBxParity->currentText(), QStringLiteral("paMark"));
                QCOMPARE(shown.CbBxBaud->currentText(), QStringLiteral("115200"));
                shown.close();
            },
            &ran);
        dialog.exec();
        QVERIFY(ran); // it opened all the same
        QCOMPARE(InUse(), (QStringList{"COM1", "57600", ""}));
        // Opening and closing the dialog adds no second message to the one from construction.
        QCOMPARE(errors.messages.size(), 1);
    }

    void otherLinesKept()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        // CommDev stands in two sections, so a replacement that looks at the key alone would
        // damage [Last]. There is no Parity line, so OK has to add one, and the unrelated lines
        // between the known keys must survive.
        home.writeIni("; port settings\n"
                      "[Other]\n"
                      "Key=value with blanks\n"
                      "\n"
                      "[Comm]\n"
                      "Baud=57600\n"
                      "Extra=kept\n"
                      "CommDev=COM3\n"
                      "\n"
                      "[Last]\n"
                      "CommDev=not this one\n");
        TFrmComLink dialog;
        dialog.CbBxComm->setEditText(QStringLiteral("/dev/ttyACM0"));
        // Index 1 is "115200", which differs from the stored 57600, so the Baud line really has to
        // change.
        dialog.CbBxBaud->setCurrentIndex(1);
        dialog.BitBtnClose->click();

        const QStringList lines = IniLines(home);
        for (const char *kept : {"; port settings", "[Other]", "Key=value with blanks", "[Comm]", "Extra=kept",
                                 "[Last]", "CommDev=not this one", "CommDev=/dev/ttyACM0", "Baud=115200",
                                 "Parity=paNone"})
            QVERIFY2(lines.contains(QLatin1String(kept)), kept);
        // contains() compares whole entries, so the CommDev line in [Last] does not count here.
        QVERIFY(!lines.contains("CommDev=COM3"));
        QVERIFY(!lines.contains("Baud=57600"));
        // The existing section must be updated in place; a second [Comm] appended to the file
        // would fail here.
        QCOMPARE(lines.count(QStringLiteral("[Comm]")), 1);
        QVERIFY(errors.messages.isEmpty());
    }

    // From a first start without settings: the user types the device into
    // the port box, picks a parity, leaves the baud rate and presses Enter;
    // the next "Get data" opens that device at 115200 baud, without parity.
    void nextGetDataOpensChosenPort()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        // A pseudo terminal stands in for the serial device: the program opens the slave path, and
        // the test reads what arrives at the other end.
        Pty pty;
        TFrmMain window(home.folders());
        QVERIFY(!window.SPComm1->isOpen());
        // The starting rate differs from 115200, so finding 115200 on the device later proves it
        // came through the dialog.
        QCOMPARE(CommBaud, 57600);

        bool ran = false;
        const QString device = pty.slavePath();
        OnShownDialog(
            [device](TFrmComLink &dialog) {
                QCOMPARE(dialog.CbBxBaud->currentText(), QStringLiteral("115200"));
                dialog.CbBxParity->setCurrentIndex(1); // paOdd
                QLineEdit *edit = dialog.CbBxComm->lineEdit();
                edit->selectAll();
                QTest::keyClicks(edit, device);
                // Return in the edit field reaches the default button, so this also stores the
                // settings and closes the dialog.
                QTest::keyClick(edit, Qt::Key_Return);
            },
            &ran);
        window.MISetComClick();
        QVERIFY(ran);
        QCOMPARE(InUse(), (QStringList{device, "115200", "paOdd"}));

        window.BitBtnUploadClick();
        QVERIFY(window.SPComm1->isOpen());
        // Receiving the command at the other end shows that the chosen device was really opened,
        // and not just remembered by name.
        QCOMPARE(pty.read(3000, "FN\r\n"), QByteArray("FN\r\n"));

        // Line settings belong to the terminal, not to one descriptor, so a second open sees what
        // SPComm1 has set, as long as that port is still open. O_NOCTTY keeps the terminal from
        // becoming the test's controlling terminal.
        const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        termios tio{};
        // The result is kept and checked after the close, since a failing QCOMPARE returns at once
        // and would leave the descriptor open.
        const int got = ::tcgetattr(fd, &tio);
        ::close(fd);
        QCOMPARE(got, 0);
        QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
        QCOMPARE(tio.c_cflag & PARENB, tcflag_t(0)); // the parity name is never applied
        QVERIFY(errors.messages.isEmpty());
    }
};

// Creates the QApplication that the widgets need and runs the slots. The .moc include has to
// follow because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TstComLink)
#include "tst_comlink.moc"
