#include "UComLink.h"

// Work in progress: the dialog's widgets and handlers are being written.
TFrmComLink::TFrmComLink(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmComLink"));
    setWindowTitle(QStringLiteral("Com set"));
}

void TFrmComLink::FormCreate() {}
void TFrmComLink::BitBtnCloseClick() {}
