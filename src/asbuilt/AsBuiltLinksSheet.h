#pragma once
// The workbook's sheet "Links": the link report (LinkReport.h) as rows a
// spreadsheet can filter and sum. Per traced fibre, a row per splice and
// wavelength (its closure, tray, slot and distance from A, the loss from
// each end, the two-way average and the OTDR verdict), then a row per end
// and wavelength (the loss end to end that end's trace measured, the
// fibre's length, its budget and pass or fail). Numbers are numbers;
// failing rows tinted. Set up to print: landscape, fit to the page's width,
// the header on every page.
#include "PackageContent.h"

#include <xlsxwriter.h>

inline const QString kLinksSheet = QStringLiteral("Links");

// Adds the sheet to the workbook when the job has OTDR traces. Throws
// EAppError naming `path` (the workbook's file).
void AddLinksSheet(lxw_workbook *book, const TAsBuiltJob &job, const QString &path);
