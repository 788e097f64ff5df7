/*
 * Turns the coordinates of a job's closures into a drawing 640 units wide, as SVG text. A first
 * pass finds the bounds; from these come one scale and the offsets, which the `at` lambda uses to
 * place each closure. Cables are written before closures, because SVG paints in order and the dots
 * must lie on top of the lines.
 */
#include "JobMapSvg.h"

#include "SpliceMatrix.h"
#include "WebHtml.h"

#include <QColor>
#include <QPointF>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kWidth = 640;
constexpr double kMargin = 40;

// The worst status decides. Ten passes and one unknown give the failing colour; ten passes and one
// planned give the planned colour, as does a closure with no positions at all.
QRgb ClosureColour(const TStatusCounts &counts)
{
    if (counts.Of(PositionStatus::Fail) > 0 || counts.Of(PositionStatus::Unknown) > 0)
        return StatusColour(PositionStatus::Fail);
    if (counts.Of(PositionStatus::Planned) == 0 && counts.Of(PositionStatus::Pass) > 0)
        return StatusColour(PositionStatus::Pass);
    return StatusColour(PositionStatus::Planned);
}

} // namespace

QString JobMapSvg(const TJobMap &map, const std::function<QString(const QString &closure)> &closureUrl)
{
    if (map.closures.isEmpty())
        return QString();
    // Equirectangular, east scaled by the cosine of the middle latitude: true
    // enough over the few kilometres a job spans.
    double minLat = map.closures.first().latitude, maxLat = minLat;
    double minLon = map.closures.first().longitude, maxLon = minLon;
    for (const TMapClosure &c : map.closures) {
        minLat = std::min(minLat, c.latitude);
        maxLat = std::max(maxLat, c.latitude);
        minLon = std::min(minLon, c.longitude);
        maxLon = std::max(maxLon, c.longitude);
    }
    // At 60 degrees north the cosine is 0.5: a degree of longitude is drawn half as wide as one of
    // latitude.
    const double eastScale = std::cos((minLat + maxLat) / 2 * M_PI / 180);
    // The floor keeps the division below from dividing by zero when all closures share one spot.
    const double spanX = std::max((maxLon - minLon) * eastScale, 1e-9);
    const double spanY = std::max(maxLat - minLat, 1e-9);
    const double inner = kWidth - 2 * kMargin;
    // One scale for both axes keeps the shape; the larger span fills the 560 units between the
    // margins. Spans of 0.01 across and 0.02 up give 28,000: 280 wide, 560 tall, and a left offset
    // of 40 + 140 = 180.
    const double scale = inner / std::max(spanX, spanY);
    // A single closure (or closures at one spot) sits in the middle.
    const double offsetX = kMargin + (inner - ((maxLon - minLon) * eastScale) * scale) / 2;
    const double height = (maxLat - minLat) * scale + 2 * kMargin;
    // Never lower than 120. Closures in a straight east-west line need only the 80 of the margins;
    // the 40 left over is split, 20 above and 20 below.
    const double shownHeight = std::max(height, 2 * kMargin + 40);
    // SVG's y grows downwards, so it is measured from the northernmost latitude to keep north at
    // the top.
    auto at = [&](const TMapClosure &c) {
        return QPointF(offsetX + (c.longitude - minLon) * eastScale * scale,
                       kMargin + (maxLat - c.latitude) * scale + (shownHeight - height) / 2);
    };
    auto number = [](double v) { return QString::number(v, 'f', 1); };

    // One arg call a piece, all of strings: a name holding "%1" must not
    // read as a place marker.
    QString svg = QStringLiteral("<svg id=\"map\" class=\"map\" viewBox=\"0 0 %1 %2\" role=\"img\" "
                                 "aria-label=\"Map of the closures\">")
                      .arg(number(kWidth), number(shownHeight));
    for (const TMapCable &cable : map.cables) {
        QStringList points;
        // A route holds indexes into map.closures, so that list must keep its order between
        // building the map and drawing it.
        for (const qsizetype index : cable.route) {
            const QPointF p = at(map.closures.at(index));
            points << number(p.x()) + QLatin1Char(',') + number(p.y());
        }
        svg += QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"#6b7785\" stroke-width=\"2\">"
                              "<title>%2</title></polyline>")
                   .arg(points.join(QLatin1Char(' ')), HtmlText(cable.name));
    }
    for (const TMapClosure &c : map.closures) {
        const QPointF p = at(c);
        svg += QStringLiteral("<a href=\"%1\"><circle cx=\"%2\" cy=\"%3\" r=\"7\" fill=\"%4\" stroke=\"#222\">"
                              "<title>%5</title></circle><text x=\"%6\" y=\"%7\">%8</text></a>")
                   .arg(HtmlText(closureUrl(c.name)), number(p.x()), number(p.y()),
                        QColor(ClosureColour(c.counts)).name(),
                        HtmlText(c.location.isEmpty() ? c.name : c.name + QStringLiteral(", ") + c.location),
                        number(p.x() + 10), number(p.y() + 4), HtmlText(c.name));
    }
    return svg + QStringLiteral("</svg>");
}
