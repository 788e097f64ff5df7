#pragma once
// A closure's splice matrix on paper, as the customer signs it: a title
// block (job, closure, location, dates, technicians, the acceptance limit),
// each tray as a table (slot, both fibres with their tube and fibre colours
// as swatches and names, loss, verdict, attempts, record, technician,
// date), failing rows tinted with "Fail" in bold, a summary, and a block to
// sign ("Spliced by", "Checked by", "Date"). Each closure starts on a page
// of its own; "Page i of n" counts that closure's pages. Each column is as
// wide as its texts; where the page is too narrow, colours are written as
// codes with a legend and typed names wrap: nothing is cut.
#include "AsBuiltPaper.h"
#include "PackageContent.h"

#include <QPageLayout>

class QPagedPaintDevice;
class QPainter;

// A4 (as the splice report) or A3, landscape: the table is wide.
QPageLayout AsBuiltPageLayout(AsBuiltPaper paper = AsBuiltPaper::A4);

// Paints the closures named (in that order) on a PDF writer or a printer
// on which the painter is active, from the device's current page on.
void PaintAsBuilt(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job, const QStringList &closures);

// Writes them to a PDF file. Throws EAppError naming the file; needs
// QGuiApplication (the offscreen platform will do).
void WriteAsBuiltPdf(const QString &path, const TAsBuiltJob &job, const QStringList &closures,
                     AsBuiltPaper paper = AsBuiltPaper::A4);
