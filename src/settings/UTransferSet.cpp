/*
 * Builds the transfer dialog at fixed pixel positions, fills it from the stored settings and
 * writes them back on OK. The stored values are read once, before the rows are made, because
 * addRow() sets each box's range and value as it creates it. On OK, Settings() gathers the boxes
 * into one value and BitBtnCloseClick() writes it.
 */
#include "UTransferSet.h"

#include "AppError.h"
#include "SettingsDialogFrame.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Positions are relative to the group box. A label spans 18 to 170, so it is 152 wide, and its box
// ends at 240, inside the group's width of 257.
constexpr int kLabelLeft = 18;
constexpr int kBoxLeft = 170;
constexpr int kBoxWidth = 70;
constexpr int kRowHeight = 21;

} // namespace

TFrmTransferSet::TFrmTransferSet(QWidget *parent)
    : QDialog(parent, SettingsDialogFlags())
{
    FrameSettingsDialog(*this, "FrmTransferSet", QStringLiteral("Transfer set"), QSize(289, 203));

    GrpBxTransfer = new QGroupBox(QStringLiteral("Transfer"), this);
    GrpBxTransfer->setObjectName(QStringLiteral("GrpBxTransfer"));
    GrpBxTransfer->setGeometry(16, 10, 257, 147);

    const TTransferSettings stored = TTransferSettings::Read();
    SpnBxRequestGap = addRow("LblRequestGap", QStringLiteral("Request &gap (ms):"), "SpnBxRequestGap", 25, 0,
                             TTransferSettings::kMaxRequestGapMs, stored.RequestGapMs);
    SpnBxOpenPause = addRow("LblOpenPause", QStringLiteral("&Pause after open (ms):"), "SpnBxOpenPause", 55, 0,
                            TTransferSettings::kMaxOpenPauseMs, stored.OpenPauseMs);
    SpnBxAnswerTimeout = addRow("LblAnswerTimeout", QStringLiteral("&Answer timeout (s):"), "SpnBxAnswerTimeout", 85,
                                TTransferSettings::kMinAnswerTimeoutS, TTransferSettings::kMaxAnswerTimeoutS,
                                stored.AnswerTimeoutS);
    ChkBxSkipSaved = new QCheckBox(QStringLiteral("S&kip records already saved"), GrpBxTransfer);
    ChkBxSkipSaved->setObjectName(QStringLiteral("ChkBxSkipSaved"));
    ChkBxSkipSaved->setGeometry(kLabelLeft, 115, 230, kRowHeight);
    ChkBxSkipSaved->setChecked(stored.SkipSaved);

    BitBtnClose = new QPushButton(QStringLiteral("Ok(&O)"), this);
    BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
    BitBtnClose->setGeometry(198, 167, 75, 25);
    BitBtnClose->setDefault(true);
    connect(BitBtnClose, &QPushButton::clicked, this, [this] {
        // accept() sits inside the handler, after the write, so an exception while writing skips
        // it and the dialog stays open.
        RunHandler([this] {
            BitBtnCloseClick();
            accept();
        });
    });
}

QSpinBox *TFrmTransferSet::addRow(const char *labelName, const QString &caption, const char *boxName, int top,
                                  int minimum, int maximum, int value)
{
    auto *label = new QLabel(caption, GrpBxTransfer);
    label->setObjectName(QLatin1String(labelName));
    label->setGeometry(kLabelLeft, top, kBoxLeft - kLabelLeft, kRowHeight);
    auto *box = new QSpinBox(GrpBxTransfer);
    box->setObjectName(QLatin1String(boxName));
    box->setGeometry(kBoxLeft, top, kBoxWidth, kRowHeight);
    // The range must be set before the value: a new QSpinBox allows only 0 to 99, so a stored 250
    // would be cut to 99.
    box->setRange(minimum, maximum);
    box->setValue(value);
    label->setBuddy(box);
    return box;
}

// The numbers are within the limits given to addRow(), since a spin box cannot return a value
// outside its range.
TTransferSettings TFrmTransferSet::Settings() const
{
    TTransferSettings s;
    s.RequestGapMs = SpnBxRequestGap->value();
    s.OpenPauseMs = SpnBxOpenPause->value();
    s.AnswerTimeoutS = SpnBxAnswerTimeout->value();
    s.SkipSaved = ChkBxSkipSaved->isChecked();
    return s;
}

void TFrmTransferSet::BitBtnCloseClick()
{
    Settings().Write();
}
