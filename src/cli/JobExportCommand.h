#pragma once
// fusionsplicer job export: the as-built package (or one of its parts) of a
// job, from the archive.
#include <QStringList>

int RunJobExport(const QStringList &arguments);
// Whether the export draws a PDF (the package and "pdf" do), which needs a
// GUI application; decided before the application is made. `arguments`
// are the program's.
bool JobExportWantsGui(const QStringList &arguments);
