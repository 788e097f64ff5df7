#pragma once
// The EstimationLoss histogram on screen: the same drawing as in the PDF
// report, in a widget of its own.
#include "ReportSummary.h"

#include <QWidget>

class THistogramWidget : public QWidget
{
    Q_OBJECT
public:
    explicit THistogramWidget(QWidget *parent = nullptr);

    void SetHistogram(const THistogram &histogram);
    const THistogram &Histogram() const { return m_histogram; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    THistogram m_histogram;
};
