/*
 * Draws one finished histogram onto whatever paint device the painter is open on. The title goes
 * first, then a plot rectangle is cut out of the area, and two small mappings turn losses and
 * counts into positions in it for the grid, bars, axes and threshold. The two helpers above the
 * painting pick a round count step and the decimals of a loss label. Spacing is measured in
 * heights of the current font, so the picture keeps its proportions at another resolution.
 */
#include "HistogramPainter.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

const QColor kBar(0x4A, 0x7E, 0xBB);
const QColor kBarPastThreshold(0xC8, 0x3A, 0x3A);
const QColor kThreshold(0xB0, 0x00, 0x00);
const QColor kAxis(0x40, 0x40, 0x40);

// A round step for about `wanted` ticks over [0, top].
int CountStep(int top, int wanted)
{
    // The floor of 1 keeps the logarithm from going negative, so the step is a whole number of at
    // least 1. With top 130 and 4 wanted, raw is 32.5 and power 10; 10 and 20 are too small, so
    // the step is 50.
    const double raw = std::max(1.0, static_cast<double>(top) / wanted);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (power * step >= raw)
            return std::max(1, static_cast<int>(power * step));
    return static_cast<int>(power * 10);
}

// A step of 0.05 gives 1.3, rounded up to 2 decimals; a step of 1 or more gives none. The 1e-9
// keeps a step such as 0.01 from gaining a third decimal through rounding in the logarithm.
QString Decimal(double value, double step)
{
    // Enough decimals for the step, and no more.
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
    return QString::number(value, 'f', decimals);
}

} // namespace

void PaintHistogram(QPainter &painter, const QRectF &area, const THistogram &histogram)
{
    painter.save();
    // Measured for the painter's own device, since the same font has other pixel sizes on a PDF
    // page than on screen.
    const QFontMetricsF metrics(painter.font(), painter.device());
    const double line = metrics.height();
    const double pen = std::max(1.0, line / 14);
    const int total = std::accumulate(histogram.counts.cbegin(), histogram.counts.cend(), 0);

    painter.setPen(QPen(kAxis, pen));
    const QString title = QStringLiteral("EstimationLoss (%1 values)").arg(QLocale(QLocale::English).toString(total));
    painter.drawText(QRectF(area.left(), area.top(), area.width(), line), Qt::AlignLeft | Qt::AlignVCenter, title);
    // Leaving here also guarantees a non-empty list for max_element below. Every early return
    // restores the painter first, to match the save.
    if (total == 0 || histogram.counts.isEmpty()) {
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("No EstimationLoss values"));
        painter.restore();
        return;
    }

    const int top = *std::max_element(histogram.counts.cbegin(), histogram.counts.cend());
    const int countStep = CountStep(top, 4);
    // Rounded up to a whole step, so the highest grid line lies at or above the tallest bar: 130
    // with step 50 gives 150.
    const int axisTop = (top + countStep - 1) / countStep * countStep;
    const double countLabelWidth = metrics.horizontalAdvance(QString::number(axisTop)) + line / 2;
    // Plot area: room for the title and threshold label above, count labels
    // left, loss labels and axis name below.
    const QRectF plot(area.left() + countLabelWidth, area.top() + line * 2.2, area.width() - countLabelWidth - line,
                      area.height() - line * 4.4);
    // An area too small for the labels keeps only its title.
    if (plot.width() <= 0 || plot.height() <= 0) {
        painter.restore();
        return;
    }

    const THistogramBins &bins = histogram.bins;
    // The low edge of the first bin falls on the plot's left side and High() on its right, so the
    // bins must span more than zero. Counts grow upwards while y grows downwards, hence the
    // subtraction from the bottom.
    const auto xOf = [&](double loss) { return plot.left() + (loss - bins.low) / (bins.High() - bins.low) * plot.width(); };
    const auto yOf = [&](double count) { return plot.bottom() - count / axisTop * plot.height(); };

    // Grid lines and count labels.
    for (int count = 0; count <= axisTop; count += countStep) {
        const double y = yOf(count);
        painter.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), pen));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QPen(kAxis, pen));
        painter.drawText(QRectF(area.left(), y - line / 2, countLabelWidth - line / 4, line),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(count));
    }

    // Bars: a bin past the threshold holds failing losses only.
    const double gap = std::min(pen, plot.width() / bins.count / 6);
    for (int i = 0; i < bins.count && i < histogram.counts.size(); ++i) {
        if (histogram.counts[i] == 0)
            continue;
        const double binLow = bins.low + bins.width * i;
        // Judged by the bin's low edge: with bins 0.05 wide from 0 and a threshold of 0.12, the
        // bin from 0.10 stays in the plain colour and the one from 0.15 is red. The tiny tolerance
        // lets an edge equal to the threshold count as past it despite rounding.
        const bool past = histogram.threshold && binLow >= *histogram.threshold - bins.width * 1e-9;
        // The gap is at most a sixth of a bin on either side, so a bar keeps at least two thirds
        // of its bin's width.
        const QRectF bar(QPointF(xOf(binLow) + gap, yOf(histogram.counts[i])),
                         QPointF(xOf(binLow + bins.width) - gap, plot.bottom()));
        painter.fillRect(bar, past ? kBarPastThreshold : kBar);
    }

    // Loss axis with a label every few bins.
    painter.setPen(QPen(kAxis, pen));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    const double labelWidth = metrics.horizontalAdvance(Decimal(bins.High(), bins.width)) + line;
    // Enough bins per label that neighbours don't overlap: labels 60 wide over bins 25 wide give
    // every third edge.
    const int every = std::max(1, static_cast<int>(std::ceil(labelWidth / (plot.width() / bins.count))));
    // Runs up to and including bins.count because the labels stand at bin edges, one more than
    // there are bins.
    for (int i = 0; i <= bins.count; i += every) {
        const double loss = bins.low + bins.width * i;
        const double x = xOf(loss);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + line / 4));
        painter.drawText(QRectF(x - labelWidth / 2, plot.bottom() + line / 4, labelWidth, line), Qt::AlignCenter,
                         Decimal(loss, bins.width));
    }
    painter.drawText(QRectF(plot.left(), plot.bottom() + line * 1.25, plot.width(), line), Qt::AlignCenter,
                     QStringLiteral("EstimationLoss"));

    // The threshold most rows were judged by.
    if (histogram.threshold) {
        const double x = xOf(*histogram.threshold);
        QPen dashed(kThreshold, pen * 2, Qt::DashLine);
        painter.setPen(dashed);
        painter.drawLine(QPointF(x, plot.top() - line * 0.2), QPointF(x, plot.bottom()));
        QString label = QStringLiteral("LossThreshold %1").arg(LossText(*histogram.threshold));
        if (histogram.thresholdKinds > 1)
            label += QStringLiteral(" (most common of %1)").arg(histogram.thresholdKinds);
        const double width = metrics.horizontalAdvance(label) + line / 2;
        // The label moves to the left of the line when it would run past the area's right edge.
        const bool leftOfLine = x + width > area.right();
        painter.setPen(QPen(kThreshold, pen));
        painter.drawText(QRectF(leftOfLine ? x - width : x + line / 4, plot.top() - line * 1.2, width, line),
                         (leftOfLine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, label);
    }
    painter.restore();
}
