#pragma once
// The job dashboard, drawn with QPainter on any paint device (the window's
// widget, an image): per closure a bar of its positions to splice, the
// share done, failed, unknown and still to splice, whatever the closure's
// size; per day a bar of the splices made; per
// technician and per splicer their figures beside a bar of their splices.
// Every bar has its numbers written beside it, so nothing is told by colour
// alone.
#include "AsBuiltReads.h"

#include <QRectF>

class QFontMetricsF;
class QPainter;

// What a closure's bar fills in its pass colour: its positions done of
// those to splice (0 to 1; 0 where it has none to splice).
double ClosureShareDone(const TClosureProgress &progress);

// The height the dashboard takes at that width in a font of those metrics.
double DashboardHeight(const QFontMetricsF &metrics, double width, const TDashboardFigures &figures);
void PaintDashboard(QPainter &painter, const QRectF &area, const TDashboardFigures &figures);
