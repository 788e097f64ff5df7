#pragma once
// "Export as-built package(&A)..." of the Job menu: where to (a folder, a
// .zip, or the map alone as GeoJSON or KML), then the package written on a thread of its own while a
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
    // Asks where, then writes; does nothing when the user backs out. A
    // final package of a job that is not complete is refused (listing what
    // is open); a draft is said to be one in the result.
    static void Run(QWidget *parent, const TArchiveSettings &settings, const QString &job, bool final = false);
    // The result as the window shows it: PackageResultText, and for a draft
    // what keeps it from being final.
    static QString ResultText(const TPackageRequest &request, const TPackageResult &result);

    // The request for the name and filter the save dialog gave: the format
    // the filter stands for, its suffix added where missing. A file that
    // exists there is replaced only when the user says so when asked; empty
    // when the user says no.
    static std::optional<TPackageRequest> RequestFor(QWidget *parent, const QString &job, QString target,
                                                     const QString &selectedFilter);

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
