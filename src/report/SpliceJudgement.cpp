/*
 * Reads the numbers and times written in splice records and decides whether a splice passes.
 * JudgeSplice parses a record's five text fields with ParseReportNumber and hands them to
 * JudgeSpliceNumbers, which picks the limits and runs the tests, so numbers parsed elsewhere get
 * the same verdict. JudgementReason explains a finished judgement from the limits stored in it.
 * Text that cannot be read gives an empty optional instead of an error, and a missing number leads
 * to Unknown unless another test fails.
 */
#include "SpliceJudgement.h"

#include "UAddrDef.h"

#include <QDate>
#include <QStringList>
#include <QTime>

#include <charconv>
#include <limits>

const char *ResultText(SpliceResult result)
{
    switch (result) {
    case SpliceResult::Pass:
        return "Pass";
    case SpliceResult::Fail:
        return "Fail";
    case SpliceResult::Unknown:
        break;
    }
    return "?";
}

std::optional<double> ParseReportNumber(QByteArrayView value)
{
    // Blanks as Trim() sees them: every byte up to 32. No copy is made:
    // sorting 100,000 rows by a column reads each of its values.
    while (!value.isEmpty() && static_cast<uchar>(value.front()) <= 32)
        value = value.sliced(1);
    while (!value.isEmpty() && static_cast<uchar>(value.back()) <= 32)
        value.chop(1);
    qsizetype i = 0;
    const qsizetype n = value.size();
    // From here i marks where the digits begin; the out-of-range branch below starts from it
    // again.
    if (i < n && (value[i] == '+' || value[i] == '-'))
        ++i;
    int digits = 0;
    bool point = false;
    for (qsizetype j = i; j < n; ++j) {
        const char c = value[j];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    // Turns away an empty value, a lone sign and a lone "."; past this point value has at least
    // one byte, so value[0] can be read.
    if (digits == 0)
        return std::nullopt;
    // Plain decimal by now, which from_chars reads in any locale; it takes
    // a "-" but not a "+".
    const char *first = value.data() + (value[0] == '+' ? 1 : 0);
    double number = 0;
    const std::from_chars_result read = std::from_chars(first, value.data() + n, number);
    if (read.ptr != value.data() + n)
        return std::nullopt;
    if (read.ec == std::errc::result_out_of_range) {
        // Still the number written, only beyond a double: as large as a
        // double goes, or as near to zero, so it is judged and sorted as
        // what it is. A nonzero digit before the point makes it large.
        const bool negative = value[0] == '-';
        // A 1 followed by 400 zeros is large and becomes infinity; "-0." followed by 400 zeros and
        // a 1 has only zeros before the point and becomes -0.0.
        bool large = false;
        for (qsizetype j = i; j < n && value[j] != '.' && !large; ++j)
            large = value[j] != '0';
        number = large ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -number : number;
    }
    if (read.ec != std::errc())
        return std::nullopt;
    return number;
}

TSpliceJudgement JudgeSplice(const TCdtInfo &record)
{
    return JudgeSplice(record, {});
}

TSpliceJudgement JudgeSplice(const TCdtInfo &record, const TAcceptanceLimit &job)
{
    // Only the parsed numbers are filled in here; the limits and Result come from
    // JudgeSpliceNumbers.
    TSpliceJudgement j;
    j.EstimationLoss = ParseReportNumber(record.EstimationLoss);
    j.LossThreshold = ParseReportNumber(record.LossThreshold);
    j.LeftFiberCleaveAngle = ParseReportNumber(record.LeftFiberCleaveAngle);
    j.RightFiberCleaveAngle = ParseReportNumber(record.RightFiberCleaveAngle);
    j.CleaveAngleThreshold = ParseReportNumber(record.CleaveAngleThreshold);
    return JudgeSpliceNumbers(j, job);
}

namespace {

// The stricter of the record's limit and the job's, and whose it is.
void Stricter(const std::optional<double> &own, const std::optional<double> &job, std::optional<double> &limit,
              LimitFrom &from)
{
    // The strict comparison leaves a tie with the record. A job limit of 0.1 against the record's
    // 0.2 gives 0.1 from Job; a job limit alone is used as it is.
    if (job && (!own || *job < *own)) {
        limit = job;
        from = LimitFrom::Job;
    } else if (own) {
        limit = own;
        from = LimitFrom::Record;
    } else {
        limit.reset();
        from = LimitFrom::None;
    }
}

} // namespace

TSpliceJudgement JudgeSpliceNumbers(TSpliceJudgement j, const TAcceptanceLimit &job)
{
    // The limits must be settled before the tests, which compare with LossLimit and AngleLimit and
    // not with the record's own thresholds.
    Stricter(j.LossThreshold, job.loss, j.LossLimit, j.LossLimitFrom);
    Stricter(j.CleaveAngleThreshold, job.cleaveAngle, j.AngleLimit, j.AngleLimitFrom);
    int made = 0;
    bool failed = false;
    // A test lacking its value or its limit is not counted in made, which is what later separates
    // Unknown from Pass.
    const auto test = [&](const std::optional<double> &value, const std::optional<double> &limit) {
        if (!value || !limit)
            return;
        ++made;
        failed = failed || *value > *limit;
    };
    test(j.EstimationLoss, j.LossLimit);
    test(j.LeftFiberCleaveAngle, j.AngleLimit);
    test(j.RightFiberCleaveAngle, j.AngleLimit);
    // Failure is looked at first, so one exceeded limit gives Fail even when the other tests could
    // not be made. Two tests made and both within their limits give Unknown.
    j.Result = failed ? SpliceResult::Fail : made == 3 ? SpliceResult::Pass : SpliceResult::Unknown;
    return j;
}

// Reads the limits and their origin, so the judgement must already have been through
// JudgeSpliceNumbers; with only the parsed numbers filled in, each limit would count as missing.
QString JudgementReason(const TSpliceJudgement &j)
{
    const auto limitName = [](LimitFrom from, const char *own) {
        return from == LimitFrom::Job ? QStringLiteral("the job's limit") : QString::fromLatin1(own);
    };
    struct Test
    {
        const char *value;
        // Refers into j, which outlives the array, so nothing is copied.
        const std::optional<double> &number;
        const std::optional<double> &limit;
        QString limitName;
    };
    const Test tests[] = {
        {"EstimationLoss", j.EstimationLoss, j.LossLimit, limitName(j.LossLimitFrom, "LossThreshold")},
        {"LeftFiberCleaveAngle", j.LeftFiberCleaveAngle, j.AngleLimit,
         limitName(j.AngleLimitFrom, "CleaveAngleThreshold")},
        {"RightFiberCleaveAngle", j.RightFiberCleaveAngle, j.AngleLimit,
         limitName(j.AngleLimitFrom, "CleaveAngleThreshold")},
    };
    QStringList failed, unknown;
    for (const Test &test : tests) {
        // The same comparisons as in JudgeSpliceNumbers, and they must stay in step with it, or
        // the reason would contradict the result. When value and limit are both missing, the value
        // is named.
        if (!test.number)
            unknown << QLatin1String(test.value);
        else if (!test.limit)
            unknown << (QLatin1String(test.value) == QLatin1String("EstimationLoss") ? QStringLiteral("LossThreshold")
                                                                                     : QStringLiteral("CleaveAngleThreshold"));
        else if (*test.number > *test.limit)
            failed << QStringLiteral("%1 %2 > %3 %4")
                          .arg(QLatin1String(test.value), QString::number(*test.number), test.limitName,
                               QString::number(*test.limit));
    }
    // Failures win over missing values, in the same order of precedence as Result.
    if (!failed.isEmpty())
        return failed.join(QStringLiteral("; "));
    // Both angle tests name CleaveAngleThreshold when that limit is missing, so it could otherwise
    // be listed twice.
    unknown.removeDuplicates();
    if (!unknown.isEmpty())
        return QStringLiteral("Not a number or missing: %1").arg(unknown.join(QStringLiteral(", ")));
    return QStringLiteral("Within every limit");
}

std::optional<QDateTime> ParseRecordTime(const QByteArray &dateTime)
{
    // Up to six runs of digits; what separates them is checked by position.
    int parts[6] = {};
    char separators[6] = {};
    int count = 0;
    const QByteArray text = Trim(dateTime);
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && count < 6) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        int value = 0;
        int length = 0;
        // Five digits at most keep value at or below 99999, so it cannot overflow an int however
        // long the run is.
        while (i < n && text[i] >= '0' && text[i] <= '9' && length < 5) {
            value = value * 10 + (text[i] - '0');
            ++i;
            ++length;
        }
        parts[count++] = value;
        if (i == n)
            break;
        separators[count - 1] = text[i++];
        // Blanks between the date and the time (one or more).
        while (count == 3 && i < n && text[i] == ' ')
            ++i;
    }
    // Five parts are a time without seconds; a date alone or one with only hours is refused.
    if (i < n || (count != 5 && count != 6))
        return std::nullopt;
    const auto dateSeparator = [](char c) { return c == '/' || c == '-' || c == '.'; };
    const auto timeSeparator = [](char c) { return c == ':' || c == '-' || c == '/'; };
    // Each half must keep to one separator, so "2014/03-07 12:05" is refused. The last separator
    // is compared only when seconds were read.
    if (!dateSeparator(separators[0]) || separators[1] != separators[0] || separators[2] != ' '
        || !timeSeparator(separators[3]) || (count == 6 && separators[4] != separators[3]))
        return std::nullopt;
    // Qt checks the ranges here: 30 February or hour 24 gives an invalid date or time.
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], count == 6 ? parts[5] : 0);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QString AcceptanceLimitText(const TAcceptanceLimit &limit, const QString &whenNone)
{
    QStringList parts;
    if (limit.loss)
        parts << QStringLiteral("loss %1 dB").arg(*limit.loss);
    if (limit.cleaveAngle)
        parts << QStringLiteral("cleave angle %1\u00B0").arg(*limit.cleaveAngle);
    return parts.isEmpty() ? whenNone : parts.join(QStringLiteral(", "));
}
