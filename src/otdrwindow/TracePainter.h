#pragma once
// Draws a trace with QPainter on any paint device (the trace view, an
// offscreen image): dB against distance with a grid and labelled axes, the
// curve decimated to the plot's width, the key events marked and numbered,
// and where the trace belongs to a job, its closures marked and named.
#include "ClosureLosses.h"
#include "SorTrace.h"
#include "TraceCurve.h"
#include "TraceViewport.h"

#include <QList>
#include <QRect>

class QPainter;
class QPen;

struct TTraceMarker
{
    int number = 0;
    double distanceM = 0;
    TEventKind kind = TEventKind::NonReflective;
};

struct TTraceScene
{
    const TTraceCurve *curve = nullptr;
    TTraceViewport view;
    QList<TTraceMarker> markers;
    int selectedMarker = -1; // index into markers
    QList<TClosureMark> closures; // the job's, where the trace meets them (ClosureMarks)
};

// Where the curve goes inside the area, the axes' labels around it.
QRectF TracePlotArea(const QRect &area);
// The distance at a horizontal pixel of the plot, and back.
double MetresAtX(const TTraceScene &scene, const QRectF &plot, double x);
double XAtMetres(const TTraceScene &scene, const QRectF &plot, double metres);

void PaintTrace(QPainter &painter, const QRect &area, const TTraceScene &scene);
// The curve's pen.
QPen TracePen();
