#pragma once
// The link report on paper (links.pdf in the as-built package): a title
// block (job, the link budget, the OTDR limit, what it was read from), then
// one table of every traced fibre: the splices along its route in order of
// their distance, each with its two-way figures per wavelength and verdict,
// then its loss end to end from each end against its budget. Links over
// their budget and failing splices are tinted, with their word in bold.
// A4 landscape like the closures' PDFs, the table's header repeated on
// every page, "Page i of n" at each page's foot. Columns are as wide as
// their longest text: nothing is cut.
#include "PackageContent.h"

class QPagedPaintDevice;
class QPainter;

// Paints it on a PDF writer or printer on which the painter is active.
void PaintLinksReport(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job);

// Writes it to a PDF file. Throws EAppError naming the file; needs
// QGuiApplication (the offscreen platform will do).
void WriteLinksPdf(const QString &path, const TAsBuiltJob &job);
