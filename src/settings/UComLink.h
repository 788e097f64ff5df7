#pragma once
// The port settings dialog: port name, baud rate and parity, stored in
// "Standard.ini" and in the port settings variables when OK is pressed.
// Opening it shows what the settings file holds; only OK changes the
// settings in use, so closing it any other way leaves them as they were.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TFrmComLink : public QDialog
{
    Q_OBJECT
public:
    // Builds the widgets and runs FormCreate; an error it lets out is shown
    // and the dialog is still usable.
    explicit TFrmComLink(QWidget *parent = nullptr);

    // Shows the stored settings in the three boxes. Throws EConvertError when
    // the stored baud rate is not a whole number (the port and parity boxes
    // are set by then; the baud box keeps its text).
    void FormCreate();
    // Takes the three boxes' texts into CommDev, CommBaud and CommParity and
    // writes them to the settings file. Throws EConvertError for a baud text
    // that is not a whole number; CommDev has taken the new name by then,
    // the rest and the file are unchanged.
    void BitBtnCloseClick();

    // The port box's list: "COM1" to "COM8", then the serial devices the
    // system reports, as device paths.
    static QStringList PortItems();

    QGroupBox *GrpBxComm = nullptr;
    QLabel *LblComm = nullptr;
    QComboBox *CbBxComm = nullptr;
    QLabel *LblBaud = nullptr;
    QComboBox *CbBxBaud = nullptr;
    QLabel *LblParity = nullptr;
    QComboBox *CbBxParity = nullptr;
    QPushButton *BitBtnClose = nullptr;

private:
    QComboBox *addRow(const char *labelName, const QString &caption, QLabel *&label,
                      const char *boxName, int top, const QStringList &items, const QString &initial);
};
