/*
 * Keeps a copy of a histogram and repaints it with PaintHistogram whenever the widget needs
 * drawing.
 */
#include "HistogramWidget.h"

#include "HistogramPainter.h"

#include <QPainter>

THistogramWidget::THistogramWidget(QWidget *parent)
    : QWidget(parent)
{
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void THistogramWidget::SetHistogram(const THistogram &histogram)
{
    m_histogram = histogram;
    // Only schedules a repaint; paintEvent later draws from m_histogram, so the copy has to be
    // stored first.
    update();
}

QSize THistogramWidget::sizeHint() const
{
    return {480, 180};
}

QSize THistogramWidget::minimumSizeHint() const
{
    return {200, 110};
}

void THistogramWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font());
    // The margin follows the font: a height of 15 pixels leaves 5 on each side.
    const int margin = fontMetrics().height() / 3;
    PaintHistogram(painter, QRectF(rect()).adjusted(margin, margin, -margin, -margin), m_histogram);
}
