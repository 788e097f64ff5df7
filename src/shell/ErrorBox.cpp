/*
 * Passes SetErrorDisplay a callback whose modal box blocks until the user dismisses it.
 */
#include "ErrorBox.h"

#include "AppError.h"

#include <QApplication>
#include <QMessageBox>

void InstallErrorBox()
{
    SetErrorDisplay([](const QString &message) {
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), message);
    });
}
