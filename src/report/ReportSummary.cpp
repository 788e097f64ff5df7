/*
 * Gathers figures over report rows in one pass, then words them for display. TSummaryBuilder::Add
 * updates counters and short lists and keeps each numeric loss, because a median needs them all;
 * Result then works out what can only be known at the end. The TReportSummary it returns is all
 * that the text functions and HistogramBinsFor read, so they never go back to the rows.
 * SummaryText and SummaryLines share the same helpers, which keeps their figures worded alike.
 * BinOf places a value by the low edge, width and count that HistogramBinsFor chose.
 */
#include "ReportSummary.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The fixed English locale groups thousands the same way on every machine: 12345 gives "12,345".
QString Count(int n)
{
    static const QLocale english(QLocale::English);
    return english.toString(n);
}

QString DayText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy/MM/dd"));
}

} // namespace

void TSummaryBuilder::Add(const TReportRow &row)
{
    ++m_summary.count;
    switch (row.Result()) {
    case SpliceResult::Pass:
        ++m_summary.pass;
        break;
    case SpliceResult::Fail:
        ++m_summary.fail;
        break;
    case SpliceResult::Unknown:
        ++m_summary.unknown;
        break;
    }
    // A row without a numeric loss is still counted above, so lossCount can end up smaller than
    // count.
    if (const std::optional<double> loss = row.Loss())
        m_losses.push_back(*loss);
    static const int fiberColumn = ColumnOf(&TCdtInfo::FiberType);
    const QByteArrayView fiberType = row.CellView(fiberColumn);
    // Starts at zero so that a type shorter than eight bytes leaves the rest of head defined;
    // otherwise equal short types could compare as different.
    quint64 head = 0;
    if (!fiberType.isEmpty())
        std::memcpy(&head, fiberType.data(), static_cast<size_t>(std::min<qsizetype>(fiberType.size(), 8)));
    // With equal sizes, head already holds the whole of a type of up to eight bytes, so only
    // longer ones need the memcmp.
    const auto same = [&](const FiberCount &entry) {
        return entry.size == fiberType.size() && entry.head == head
            && (entry.size <= 8 || std::memcmp(entry.bytes.constData(), fiberType.data(), size_t(entry.size)) == 0);
    };
    // The bounds check covers the first row, when m_lastFiber is 0 but the list is still empty.
    if (m_lastFiber < m_fiberTypes.size() && same(m_fiberTypes[m_lastFiber])) {
        ++m_fiberTypes[m_lastFiber].count;
    } else {
        auto known = std::find_if(m_fiberTypes.begin(), m_fiberTypes.end(), same);
        // A new type goes in with a count of 0, so the increment below serves new and known types
        // alike.
        if (known == m_fiberTypes.end())
            known = m_fiberTypes.insert(known, {fiberType.size(), head, fiberType.toByteArray(), 0});
        ++known->count;
        m_lastFiber = static_cast<size_t>(known - m_fiberTypes.begin());
    }
    if (const std::optional<double> threshold = row.LossThreshold()) {
        if (m_lastThreshold < m_thresholds.size() && m_thresholds[m_lastThreshold].first == *threshold) {
            ++m_thresholds[m_lastThreshold].second;
        } else {
            auto known = std::find_if(m_thresholds.begin(), m_thresholds.end(),
                                      [&](const auto &entry) { return entry.first == *threshold; });
            if (known == m_thresholds.end())
                known = m_thresholds.insert(m_thresholds.end(), {*threshold, 0});
            ++known->second;
            m_lastThreshold = static_cast<size_t>(known - m_thresholds.begin());
        }
    }
    if (const qint64 time = row.TimeMs(); time != TReportRow::kNoTime) {
        // kNoTime stands for "no time yet" in both fields, so the first timed row sets both and
        // they are either both set or both unset.
        if (m_first == TReportRow::kNoTime || time < m_first)
            m_first = time;
        if (m_last == TReportRow::kNoTime || time > m_last)
            m_last = time;
    }
}

TReportSummary TSummaryBuilder::Result()
{
    // Works on a copy of the counters, so rows can still be added afterwards and Result called
    // again.
    TReportSummary summary = m_summary;
    if (!m_losses.empty()) {
        std::vector<double> &losses = m_losses; // reordered in place
        const size_t n = losses.size();
        TCompensatedSum sum;
        for (double loss : losses)
            sum.Add(loss);
        summary.lossCount = static_cast<int>(n);
        summary.lossMean = sum.Sum() / static_cast<double>(n);
        // These are iterators into losses, so they must be read before nth_element moves the
        // values about.
        const auto [lowest, highest] = std::minmax_element(losses.begin(), losses.end());
        summary.lossMin = *lowest;
        summary.lossMax = *highest;
        const auto middle = losses.begin() + static_cast<std::ptrdiff_t>(n / 2);
        std::nth_element(losses.begin(), middle, losses.end());
        summary.lossMedian = *middle;
        // After nth_element nothing before middle is larger than it, so the largest of that part
        // is the other middle value. Losses 0.01, 0.02, 0.04 and 0.09 give 0.04 at index 2 and
        // 0.02 before it: median 0.03.
        if (n % 2 == 0)
            summary.lossMedian = (*std::max_element(losses.begin(), middle) + *middle) / 2;
    }
    for (const FiberCount &entry : m_fiberTypes)
        summary.fiberTypes.append({ShowCellText(entry.bytes), entry.count});
    std::sort(summary.fiberTypes.begin(), summary.fiberTypes.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    int most = 0;
    for (const auto &[threshold, count] : m_thresholds) {
        // Each stored count is at least 1, so the first entry passes by count > most and sets
        // lossThreshold before a tie can dereference it.
        if (count > most || (count == most && threshold < *summary.lossThreshold)) {
            most = count;
            summary.lossThreshold = threshold;
        }
    }
    summary.lossThresholdKinds = static_cast<int>(m_thresholds.size());
    if (m_first != TReportRow::kNoTime) {
        summary.first = QDateTime::fromMSecsSinceEpoch(m_first, Qt::UTC);
        summary.last = QDateTime::fromMSecsSinceEpoch(m_last, Qt::UTC);
    }
    return summary;
}

QString LossText(double value)
{
    return QString::number(value, 'f', 3);
}

namespace {

QString CountsText(const TReportSummary &s)
{
    return QStringLiteral("%1 pass, %2 fail, %3 unknown").arg(Count(s.pass), Count(s.fail), Count(s.unknown));
}

QString LossFiguresText(const TReportSummary &s)
{
    if (s.lossCount == 0)
        return QStringLiteral("EstimationLoss: no values");
    return QStringLiteral("EstimationLoss mean %1, median %2, largest %3")
        .arg(LossText(s.lossMean), LossText(s.lossMedian), LossText(s.lossMax));
}

QString FiberTypesText(const TReportSummary &s)
{
    QStringList parts;
    for (const auto &[type, count] : s.fiberTypes)
        parts << QStringLiteral("%1 %2").arg(type.isEmpty() ? QStringLiteral("(none)") : type, Count(count));
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString SummaryText(const TReportSummary &s)
{
    QString text = QStringLiteral("%1 shown: %2").arg(Count(s.count), CountsText(s));
    if (s.count == 0)
        return text;
    text += QStringLiteral(" | ") + LossFiguresText(s);
    text += QStringLiteral(" | ") + FiberTypesText(s);
    return text;
}

QStringList SummaryLines(const TReportSummary &s)
{
    QStringList lines;
    lines << QStringLiteral("Records: %1 (%2)").arg(Count(s.count), CountsText(s));
    if (s.count == 0)
        return lines;
    QString loss = LossFiguresText(s);
    // The note appears only when some records lack a numeric loss, since the mean and median then
    // cover fewer records than the count above.
    if (s.lossCount > 0 && s.lossCount < s.count)
        loss += QStringLiteral(" (of %1 records with a value)").arg(Count(s.lossCount));
    lines << loss;
    lines << QStringLiteral("Fiber types: ") + FiberTypesText(s);
    if (s.lossThreshold) {
        QString threshold = QStringLiteral("LossThreshold: %1").arg(LossText(*s.lossThreshold));
        if (s.lossThresholdKinds > 1)
            threshold += QStringLiteral(" (the most common of %1 different thresholds)").arg(s.lossThresholdKinds);
        lines << threshold;
    }
    return lines;
}

QString DateRangeText(const TReportSummary &s)
{
    if (!s.first)
        return {};
    // Result sets first and last together, so testing first is enough to read both.
    const QString first = DayText(*s.first), last = DayText(*s.last);
    return first == last ? first : QStringLiteral("%1 to %2").arg(first, last);
}

int THistogramBins::BinOf(double value) const
{
    // A hair of tolerance so a value on a boundary (0.10 with bins of
    // 0.005) is not pushed over it by rounding.
    const double position = (value - low) / width;
    // With low 0 and width 0.005, a loss of 0.10 is at position 20; ceil gives 20 and the bin is
    // 19, the one that ends at 0.10.
    const double bin = std::ceil(position - 1e-9) - 1;
    // Written as a negation so that a NaN lands in bin 0 too. The upper bound is compared while
    // bin is still a double, because converting a value too large for an int is undefined.
    if (!(bin > 0))
        return 0;
    return bin >= count ? count - 1 : static_cast<int>(bin);
}

THistogramBins HistogramBinsFor(const TReportSummary &summary)
{
    double low = 0;
    double high = summary.lossThreshold.value_or(0);
    if (summary.lossCount > 0) {
        low = std::min(low, summary.lossMin);
        high = std::max(high, summary.lossMax);
    }
    // Without any spread, as when every loss is 0 and there is no threshold, raw would be 0 and
    // its logarithm useless.
    if (!(high > low))
        high = low + 0.1;
    // A round width (1, 2 or 5 times a power of ten) giving at most 20 bins.
    const double raw = (high - low) / 20;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // The fallback for when even step 5 is too narrow. A range of 0 to 0.15 has raw 0.0075 and
    // power 0.001; 0.005 is too small, so the width is 0.01, giving 15 bins.
    double width = power * 10;
    for (double step : {1.0, 2.0, 5.0}) {
        if (power * step >= raw * (1 - 1e-9)) {
            width = power * step;
            break;
        }
    }
    THistogramBins bins;
    bins.width = width;
    // Starts on a multiple of the width, so zero stays on a bin edge when losses are negative.
    bins.low = std::floor(low / width + 1e-9) * width;
    bins.count = std::max(1, static_cast<int>(std::ceil((high - bins.low) / width - 1e-9)));
    return bins;
}
