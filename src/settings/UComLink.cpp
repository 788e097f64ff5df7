#include "UComLink.h"

#include "AppError.h"
#include "CommSettingsFile.h"
#include "SettingsDialogFrame.h"
#include "UAddrDef.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QAbstractItemView>
#include <QStyle>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

constexpr int kLabelLeft = 18;
constexpr int kBoxLeft = 93;
constexpr int kBoxWidth = 92;
constexpr int kBoxHeight = 21;

// The list item that stands for a stored text: the one spelled the same, or
// failing that, the one that differs only in letter case. Device paths are
// case-sensitive, so a name holding "/" only takes an exact match.
int FindItem(const QComboBox *box, const QString &text)
{
    const int exact = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (exact >= 0 || text.contains(QLatin1Char('/')))
        return exact;
    const int anyCase = box->findText(text, Qt::MatchFixedString);
    if (anyCase >= 0)
        return anyCase;
    // The settings file does not keep blanks at the end of a value, so
    // "paEven " comes back as "paEven".
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).trimmed().compare(text.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Shows a stored text: its list item when there is one, otherwise the text
// as stored (nothing selected), so OK keeps the user's setting rather than
// replacing it with the box's initial text.
void ShowStored(QComboBox *box, const QString &text)
{
    if (text.isEmpty())
        return;
    const int index = FindItem(box, text);
    if (index >= 0) {
        box->setCurrentIndex(index);
        return;
    }
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

} // namespace

TFrmComLink::TFrmComLink(QWidget *parent)
    : QDialog(parent, SettingsDialogFlags())
{
    FrameSettingsDialog(*this, "FrmComLink", QStringLiteral("Com set"), QSize(241, 183));

    GrpBxComm = new QGroupBox(QStringLiteral("Com"), this);
    GrpBxComm->setObjectName(QStringLiteral("GrpBxComm"));
    GrpBxComm->setGeometry(16, 10, 209, 127);

    CbBxComm = addRow("LblComm", QStringLiteral("Com："), LblComm, "CbBxComm", 25, PortItems(),
                      QStringLiteral("COM1"));
    CbBxBaud = addRow("LblBaud", QStringLiteral("Baudrate："), LblBaud, "CbBxBaud", 57,
                      {QStringLiteral("57600"), QStringLiteral("115200")}, QStringLiteral("115200"));
    CbBxParity = addRow("LblParity", QStringLiteral("Parity："), LblParity, "CbBxParity", 91,
                        {QStringLiteral("paNone"), QStringLiteral("paOdd"), QStringLiteral("paEven "),
                         QStringLiteral("paMark"), QStringLiteral("paSpace")},
                        QStringLiteral("paNone"));
    // Device paths are wider than the box; its list opens wide enough to
    // show them whole.
    int widest = 0;
    for (int i = 0; i < CbBxComm->count(); ++i)
        widest = qMax(widest, CbBxComm->fontMetrics().horizontalAdvance(CbBxComm->itemText(i)));
    CbBxComm->view()->setMinimumWidth(widest + 2 * CbBxComm->fontMetrics().averageCharWidth()
                                      + CbBxComm->style()->pixelMetric(QStyle::PM_ScrollBarExtent));

    BitBtnClose = new QPushButton(QStringLiteral("Ok(&O)"), this);
    BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
    BitBtnClose->setGeometry(151, 145, 75, 25);
    BitBtnClose->setDefault(true);
    // The OK result stands whatever the handler does: an error it lets out
    // is shown, and the dialog closes afterwards all the same.
    connect(BitBtnClose, &QPushButton::clicked, this, [this] {
        setResult(QDialog::Accepted);
        RunHandler([this] { BitBtnCloseClick(); });
        accept();
    });

    RunHandler([this] { FormCreate(); });
}

QComboBox *TFrmComLink::addRow(const char *labelName, const QString &caption, QLabel *&label,
                               const char *boxName, int top, const QStringList &items, const QString &initial)
{
    label = new QLabel(caption, GrpBxComm);
    label->setObjectName(QLatin1String(labelName));
    label->setGeometry(kLabelLeft, top, kBoxLeft - kLabelLeft, kBoxHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *box = new QComboBox(GrpBxComm);
    box->setObjectName(QLatin1String(boxName));
    box->setGeometry(kBoxLeft, top, kBoxWidth, kBoxHeight);
    box->setEditable(true);
    // Typed text is taken as it stands; it never becomes a list item.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(initial);
    label->setBuddy(box);
    return box;
}

QStringList TFrmComLink::PortItems()
{
    QStringList items;
    for (int i = 1; i <= 8; ++i)
        items.append(QStringLiteral("COM%1").arg(i));
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString path = info.systemLocation();
        if (!path.isEmpty() && !devices.contains(path))
            devices.append(path);
    }
    std::sort(devices.begin(), devices.end());
    return items + devices;
}

void TFrmComLink::FormCreate()
{
    // The stored values are only shown here: the settings in use change on
    // OK, never by opening the dialog.
    const TStoredComm stored = TStoredComm::Read();

    // A name or value the list does not hold ("COM12", "/dev/ttyUSB0",
    // "9600") shows as stored, so OK keeps it.
    ShowStored(CbBxComm, stored.device);
    ShowStored(CbBxParity, stored.parity);
    if (stored.baudText.isEmpty())
        return;
    stored.Baud(); // a stored baud rate that is not a whole number is reported
    ShowStored(CbBxBaud, stored.baudText);
}

void TFrmComLink::BitBtnCloseClick()
{
    CommDev = CbBxComm->currentText();
    const TStoredComm chosen{CommDev, CbBxBaud->currentText(), CbBxParity->currentText()};
    // Unlike a missing stored value, an empty choice is no baud rate.
    CommBaud = StrToInt(chosen.baudText);
    CommParity = chosen.parity;
    chosen.Write();
}
