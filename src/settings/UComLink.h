#pragma once
// The port settings dialog: port name, baud rate and parity, stored in
// "Standard.ini" and in the port settings variables when OK is pressed.
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TFrmComLink : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmComLink(QWidget *parent = nullptr);

    void FormCreate();
    void BitBtnCloseClick();

    QGroupBox *GrpBxComm = nullptr;
    QLabel *LblComm = nullptr;
    QComboBox *CbBxComm = nullptr;
    QLabel *LblBaud = nullptr;
    QComboBox *CbBxBaud = nullptr;
    QLabel *LblParity = nullptr;
    QComboBox *CbBxParity = nullptr;
    QPushButton *BitBtnClose = nullptr;
};
