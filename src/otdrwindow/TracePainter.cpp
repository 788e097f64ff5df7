/*
 * Turns a scene into a picture: the visible part of the curve is decimated first, its lowest and
 * highest level set the vertical range, and the axes are drawn to that range. Closures and event
 * markers come next and the curve last, so it lies over them. Horizontal positions follow from the
 * scene's viewport and the plot rectangle, and MetresAtX inverts the same mapping for pointer
 * input. The functions keep no state between calls.
 */
#include "TracePainter.h"

#include "TraceAxis.h"
#include "TraceDecimator.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Margins in pixels around the plot, which TracePlotArea takes off. The axis labels, the titles
// and the event numbers are drawn in them, so a larger text needs larger margins.
constexpr int kLeft = 58;
constexpr int kRight = 14;
constexpr int kTop = 22; // room for the events' numbers
constexpr int kBottom = 38;

QColor MarkerColour(TEventKind kind)
{
    switch (kind) {
    case TEventKind::Reflective:
        return QColor(200, 60, 40);
    case TEventKind::End:
        return QColor(40, 40, 40);
    case TEventKind::NonReflective:
        break;
    }
    return QColor(30, 140, 60);
}

// The levels shown, with a little room above and below.
std::pair<double, double> LevelRange(const QVector<QPointF> &points)
{
    // Without points any range would do as long as it is not empty, because the callers divide by
    // its height.
    if (points.isEmpty())
        return {-10, 0};
    const auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                                 [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    // The margin is 5% of the spread but at least 0.5 dB. Levels from 10 to 30 show as 9 to 31,
    // and a flat curve still gets a range 1 dB high.
    const double room = std::max(0.5, (high->y() - low->y()) * 0.05);
    return {low->y() - room, high->y() + room};
}

void PaintAxes(QPainter &painter, const QRectF &plot, const TTraceScene &scene, double lowDb, double highDb)
{
    const QFontMetrics metrics = painter.fontMetrics();
    const QPen grid(QColor(225, 225, 225), 0);
    const QPen text(QColor(60, 60, 60));

    // About one tick per 90 pixels, so that labels do not run into each other: a plot 900 pixels
    // wide asks for 10. A narrow plot still asks for 2.
    const TAxisTicks distances = DistanceTicks(scene.view.From(), scene.view.To(), std::max(2, int(plot.width() / 90)));
    for (double value : distances.values) {
        const double x = XAtMetres(scene, plot, value);
        painter.setPen(grid);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(text);
        const QString label = distances.Label(value);
        painter.drawText(QPointF(x - metrics.horizontalAdvance(label) / 2.0, plot.bottom() + metrics.ascent() + 3), label);
    }
    const QString distanceTitle = QStringLiteral("Distance (%1)").arg(distances.unit);
    painter.drawText(QPointF(plot.center().x() - metrics.horizontalAdvance(distanceTitle) / 2.0,
                             plot.bottom() + 2 * metrics.height() + 1),
                     distanceTitle);

    const TAxisTicks levels = LevelTicks(lowDb, highDb, std::max(2, int(plot.height() / 40)));
    for (double value : levels.values) {
        // Pixels count downwards while levels count upwards, hence the subtraction from the
        // bottom. PaintTrace maps the curve with the same formula; the two must change together or
        // the grid no longer fits the curve.
        const double y = plot.bottom() - (value - lowDb) / (highDb - lowDb) * plot.height();
        painter.setPen(grid);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        const QString label = levels.Label(value);
        painter.drawText(QPointF(plot.left() - metrics.horizontalAdvance(label) - 4, y + metrics.ascent() / 2.0 - 1),
                         label);
    }
    painter.save();
    // The origin moves to the title's place before the turn, so the text is centred on the plot's
    // height and reads upwards.
    painter.translate(12, plot.center().y());
    painter.rotate(-90);
    const QString levelTitle = QStringLiteral("dB");
    painter.drawText(QPointF(-metrics.horizontalAdvance(levelTitle) / 2.0, 0), levelTitle);
    painter.restore();

    painter.setPen(QPen(QColor(120, 120, 120), 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
}

void PaintMarkers(QPainter &painter, const QRectF &plot, const TTraceScene &scene)
{
    const QFontMetrics metrics = painter.fontMetrics();
    for (int i = 0; i < scene.markers.size(); ++i) {
        const TTraceMarker &marker = scene.markers[i];
        const double x = XAtMetres(scene, plot, marker.distanceM);
        // Half a pixel of tolerance keeps a marker that rounding puts just outside the edge. The
        // test stands in for a clip, which would also cut off the number written above the plot.
        if (x < plot.left() - 0.5 || x > plot.right() + 0.5)
            continue;
        // The selection is a position in the list, not the event's own number.
        const bool selected = i == scene.selectedMarker;
        QPen pen(MarkerColour(marker.kind), selected ? 2 : 1, selected ? Qt::SolidLine : Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        const QString number = QString::number(marker.number);
        painter.drawText(QPointF(x - metrics.horizontalAdvance(number) / 2.0, plot.top() - 5), number);
    }
}

// The job's closures: a dotted line each where the trace meets it, its
// name written up the line from the plot's foot, so that close closures'
// names stand side by side instead of on top of each other.
void PaintClosures(QPainter &painter, const QRectF &plot, const TTraceScene &scene)
{
    const QColor colour(130, 60, 160);
    const QFontMetrics metrics = painter.fontMetrics();
    for (const TClosureMark &mark : scene.closures) {
        const double x = XAtMetres(scene, plot, mark.distanceM);
        if (x < plot.left() - 0.5 || x > plot.right() + 0.5)
            continue;
        painter.setPen(QPen(colour, 1, Qt::DotLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.save();
        painter.translate(x - 3, plot.bottom() - 4);
        painter.rotate(-90);
        painter.setPen(colour);
        // After the turn the text runs along the plot's height, so that is the length a long name
        // is shortened to, less 4 pixels at each end.
        painter.drawText(QPointF(0, 0), metrics.elidedText(mark.closure, Qt::ElideRight, int(plot.height()) - 8));
        painter.restore();
    }
}

} // namespace

QPen TracePen()
{
    // One pixel wide whatever the scaling: the raster engine's fast path,
    // where a wider pen goes through the stroker and costs ten times more.
    QPen pen(QColor(20, 60, 170), 1);
    pen.setCosmetic(true);
    return pen;
}

QRectF TracePlotArea(const QRect &area)
{
    return QRectF(area).adjusted(kLeft, kTop, -kRight, -kBottom);
}

double MetresAtX(const TTraceScene &scene, const QRectF &plot, double x)
{
    // The lower limit of one pixel avoids a division by zero while the widget has no usable width.
    return scene.view.From() + (x - plot.left()) / std::max(1.0, plot.width()) * scene.view.Span();
}

double XAtMetres(const TTraceScene &scene, const QRectF &plot, double metres)
{
    // Dividing by the span relies on the viewport, whose SetBounds keeps the bounds at least 1 m
    // apart.
    return plot.left() + (metres - scene.view.From()) / scene.view.Span() * plot.width();
}

void PaintTrace(QPainter &painter, const QRect &area, const TTraceScene &scene)
{
    painter.fillRect(area, Qt::white);
    const QRectF plot = TracePlotArea(area);
    // An area too small for a plot gets only its white background; past this point width and
    // height are positive.
    if (plot.width() < 10 || plot.height() < 10)
        return;
    // A scene without a curve still gets axes, closures and markers.
    const QVector<QPointF> points = scene.curve
        ? DecimateCurve(*scene.curve, scene.view.From(), scene.view.To(), int(plot.width()))
        : QVector<QPointF>();
    const auto [lowDb, highDb] = LevelRange(points);
    PaintAxes(painter, plot, scene, lowDb, highDb);

    PaintClosures(painter, plot, scene);
    PaintMarkers(painter, plot, scene);
    painter.save();
    // The decimated points can include a neighbour beyond each end of the view, so without the
    // clip the line would run into the margins.
    painter.setClipRect(plot);
    QPolygonF line;
    line.reserve(points.size());
    // The scales are worked out once for the whole curve; horizontally this is the mapping of
    // XAtMetres, so the curve and the markers line up.
    const double xScale = plot.width() / scene.view.Span();
    const double yScale = plot.height() / (highDb - lowDb);
    for (const QPointF &point : points)
        line.append(QPointF(plot.left() + (point.x() - scene.view.From()) * xScale,
                            plot.bottom() - (point.y() - lowDb) * yScale));
    painter.setPen(TracePen());
    painter.drawPolyline(line);
    painter.restore();
}
