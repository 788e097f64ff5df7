#pragma once
// The EstimationLoss histogram, drawn with QPainter on any paint device, so
// the records table's widget and the PDF report show the same picture.
#include "ReportSummary.h"

#include <QRectF>

class QPainter;

// Draws the histogram into `area` in the painter's current font: bars per
// bin (those past the loss threshold in red), the count axis, the loss
// axis, and the threshold as a dashed red line with its value.
void PaintHistogram(QPainter &painter, const QRectF &area, const THistogram &histogram);
