#pragma once
// The transfer settings dialog: the gap between an answer and the next
// request, the pause after opening the port, how long to wait for an answer,
// and whether records already saved are skipped. It shows what the settings
// file holds (a bad value as its default); OK stores the values, closing it
// any other way changes nothing.
#include "TransferSettings.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TFrmTransferSet : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmTransferSet(QWidget *parent = nullptr);

    // The values the boxes show.
    TTransferSettings Settings() const;
    // Writes the shown values to the settings file (OK).
    void BitBtnCloseClick();

    QGroupBox *GrpBxTransfer = nullptr;
    QSpinBox *SpnBxRequestGap = nullptr;
    QSpinBox *SpnBxOpenPause = nullptr;
    QSpinBox *SpnBxAnswerTimeout = nullptr;
    QCheckBox *ChkBxSkipSaved = nullptr;
    QPushButton *BitBtnClose = nullptr;

private:
    QSpinBox *addRow(const char *labelName, const QString &caption, const char *boxName, int top, int minimum,
                     int maximum, int value);
};
