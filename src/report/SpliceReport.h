#pragma once
// The splice report on paper or in a PDF: on the first page a title with the
// source, the date range and the filter, the summary and the EstimationLoss
// histogram; then the table, its header repeated on every page, failing rows
// tinted with "Fail" in bold, "Page i of n" at the foot of each page.
#include "ReportExporter.h"

#include <QPageLayout>

class QPagedPaintDevice;
class QPainter;

// A4 landscape with 10 mm margins, for the PDF file and the printer alike.
QPageLayout SpliceReportPageLayout();

// Paints the report on a paged device (a PDF writer, a printer) on which the
// painter is active, starting on the device's current page.
void PaintSpliceReport(QPainter &painter, QPagedPaintDevice &device, const TReportInput &input);
