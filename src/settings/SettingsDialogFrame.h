#pragma once
// What every fixed-layout settings dialog shares: a title bar with a close
// button and no resizing, the dialogs' font, and a place in the middle of
// the screen.
#include <QDialog>
#include <QSize>

Qt::WindowFlags SettingsDialogFlags();

// Names the dialog, titles it, gives it the dialogs' font and its fixed
// size, and centres it on the screen.
void FrameSettingsDialog(QDialog &dialog, const char *name, const QString &title, QSize size);
