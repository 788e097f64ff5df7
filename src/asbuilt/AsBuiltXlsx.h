#pragma once
// The splice matrix as a workbook: a sheet per closure, named after it
// (made a valid, unique sheet name), a row per position with both fibres'
// tube and fibre colours as cell fills with their names, numbers as
// numbers, the record's date-time as a date, the header frozen and filter
// buttons on it, failing rows tinted with "Fail" in bold; and a sheet
// "Summary" with the job's figures: progress per closure, and splices, loss
// and rates per technician, splicer and day. Fills carry black or white
// text, whichever reads; each sheet prints landscape, one page wide, the
// closure sheets' header row on every page.
#include "AsBuiltPaper.h"
#include "PackageContent.h"

// Throws EAppError naming the file.
void WriteAsBuiltXlsx(const QString &path, const TAsBuiltJob &job, AsBuiltPaper paper = AsBuiltPaper::A4);

// The sheet names the workbook gives the closures, in their order.
QStringList AsBuiltSheetNames(const TAsBuiltJob &job);
