#pragma once
// The summary line under the records table and in the reports, and the bins
// of the EstimationLoss histogram, over whichever rows are shown.
#include "ReportRow.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cmath>
#include <optional>
#include <vector>

struct TReportSummary
{
    int count = 0;
    int pass = 0;
    int fail = 0;
    int unknown = 0;
    // Over the rows whose EstimationLoss is a number (lossCount of them).
    int lossCount = 0;
    double lossMean = 0;
    double lossMedian = 0; // of an even count, the mean of the middle two
    double lossMin = 0;
    double lossMax = 0;
    // Shown fiber type (empty when the record has none) and its count, the
    // most frequent first, ties by name.
    QList<QPair<QString, int>> fiberTypes;
    // The LossThreshold most rows carry (ties: the smaller, the stricter),
    // and how many different ones there are.
    std::optional<double> lossThreshold;
    int lossThresholdKinds = 0;
    // The earliest and latest row time.
    std::optional<QDateTime> first;
    std::optional<QDateTime> last;
};

// A sum that comes out the same whatever order its terms arrive in
// (Neumaier's compensated summation), so two sources of the same rows (a
// folder, the archive) never differ in the last shown decimal of a mean.
class TCompensatedSum
{
public:
    void Add(double value)
    {
        const double next = m_sum + value;
        m_compensation += std::abs(m_sum) >= std::abs(value) ? (m_sum - next) + value : (value - next) + m_sum;
        m_sum = next;
    }
    double Sum() const { return m_sum + m_compensation; }

private:
    double m_sum = 0;
    double m_compensation = 0;
};

// Adds rows one at a time, then tells the summary.
class TSummaryBuilder
{
public:
    // How many rows are coming, when known: spares regrowing.
    void Reserve(size_t rows) { m_losses.reserve(rows); }
    void Add(const TReportRow &row);
    // The summary of the rows added so far.
    TReportSummary Result();

private:
    TReportSummary m_summary;
    std::vector<double> m_losses;
    // Few kinds of each, so short lists searched from the last hit beat
    // hashing 100,000 rows; a fiber type is compared by its length and
    // first eight bytes before its whole bytes.
    struct FiberCount
    {
        qsizetype size;
        quint64 head;
        QByteArray bytes;
        int count;
    };
    std::vector<FiberCount> m_fiberTypes;
    size_t m_lastFiber = 0;
    std::vector<std::pair<double, int>> m_thresholds;
    size_t m_lastThreshold = 0;
    qint64 m_first = TReportRow::kNoTime;
    qint64 m_last = TReportRow::kNoTime;
};

// "12 shown: 10 pass, 1 fail, 1 unknown | EstimationLoss mean 0.030,
// median 0.020, largest 0.150 | SM 8, MM 4"
QString SummaryText(const TReportSummary &summary);
// The same as lines, for reports: counts, EstimationLoss, fiber types, and
// the loss threshold when known.
QStringList SummaryLines(const TReportSummary &summary);
// "2014/03/07 to 2014/03/09", a single day once, or empty.
QString DateRangeText(const TReportSummary &summary);
// A loss or threshold as reports write it: three decimals.
QString LossText(double value);

// Bins of the histogram: bin i holds the values v with
// low + i*width < v <= low + (i+1)*width (so a loss equal to its threshold
// lands left of the threshold's mark, with the passing ones); values at or
// below low count in the first bin, values above the top in the last.
struct THistogramBins
{
    double low = 0;
    double width = 0.01;
    int count = 1;
    int BinOf(double value) const;
    double High() const { return low + width * count; }
};

// About twenty bins of a round width from zero (or the smallest loss, when
// negative) to the largest loss or the loss threshold, whichever is larger.
THistogramBins HistogramBinsFor(const TReportSummary &summary);

// What the histogram drawing needs.
struct THistogram
{
    THistogramBins bins;
    QVector<int> counts; // bins.count of them
    std::optional<double> threshold;
    int thresholdKinds = 0;
};
