#pragma once
// A trace of tens of thousands of points reduced to what a plot of some
// hundreds of pixels can show: per pixel column its lowest and its highest
// level, in the order they come, so a reflection one point wide is still
// drawn at its full height. Where there are fewer points than columns, the
// points themselves.
#include "TraceCurve.h"

#include <QPointF>
#include <QVector>

// Points (metres, dB) between fromM and toM, with the neighbour beyond each
// end so the line runs to the plot's edges.
QVector<QPointF> DecimateCurve(const TTraceCurve &curve, double fromM, double toM, int columns);
