#pragma once
// The job dashboard, drawn with QPainter on any paint device (the window's
// widget, an image): per closure a bar of its positions done, failed,
// unknown and still to splice; per day a bar of the splices made; per
// technician and per splicer their figures beside a bar of their splices.
// Every bar has its numbers written beside it, so nothing is told by colour
// alone.
#include "AsBuiltReads.h"

#include <QRectF>

class QFontMetricsF;
class QPainter;

// The height the dashboard takes at that width in a font of those metrics.
double DashboardHeight(const QFontMetricsF &metrics, double width, const TDashboardFigures &figures);
void PaintDashboard(QPainter &painter, const QRectF &area, const TDashboardFigures &figures);
