#pragma once
// The job sub-commands for photos of closures: adding and listing them.
#include <QStringList>

// job photo NAME --closure C [--tray T] FILE...
int RunJobPhoto(const QStringList &arguments);
// job photos NAME [--closure C]
int RunJobPhotos(const QStringList &arguments);
