/*
 * Supplies the window flags a settings dialog passes to its QDialog base, and the frame it applies
 * from its own constructor body.
 */
#include "SettingsDialogFrame.h"

#include "Fonts.h"

#include <QGuiApplication>
#include <QScreen>

Qt::WindowFlags SettingsDialogFlags()
{
    return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
           | Qt::MSWindowsFixedSizeDialogHint;
}

void FrameSettingsDialog(QDialog &dialog, const char *name, const QString &title, QSize size)
{
    dialog.setObjectName(QLatin1String(name));
    dialog.setWindowTitle(title);
    dialog.setFont(PixelFont(QStringLiteral("新宋体"), 13));
    dialog.setFixedSize(size);
    // The centring uses half the fixed size, so it comes last; with no screen the dialog is not
    // moved.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
}
