#pragma once
// "Export as-built package(&A)..." of the Job menu: where to (a folder, or
// a .zip), then the package written on a thread of its own while a
// progress dialog counts and offers Cancel. The window keeps painting; a
// failure is thrown here, naming the path, for Guarded to show.
#include "ArchiveSettings.h"
#include "PackageWriter.h"

#include <QString>

#include <optional>

class QAction;
class QMenu;
class QWidget;

class TAsBuiltExport
{
public:
    // Asks where, then writes; does nothing when the user backs out.
    static void Run(QWidget *parent, const TArchiveSettings &settings, const QString &job);

    // Writes the package with the progress dialog; empty when the user
    // cancelled (then nothing was written). Throws EAppError naming the
    // target.
    static std::optional<TPackageResult> Write(QWidget *parent, const TArchiveSettings &settings,
                                               const TPackageRequest &request);

    // "As-built PDFs on A3 paper(&3)", checked as the settings file says
    // each time the menu opens (`job export` may have been told otherwise
    // meanwhile by hand); toggling it writes [AsBuilt] Paper.
    static QAction *AddPaperChoice(QMenu *menu);
};
