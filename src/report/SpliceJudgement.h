#pragma once
// Judging a splice by the limits its own record carries: the estimated loss
// against LossThreshold, each cleave angle against CleaveAngleThreshold. The
// folder's records table, its exports and the archive all judge with this.
// A splice placed in a job is judged by the job's acceptance limit as well,
// whichever is stricter.
#include "CdtInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

enum class SpliceResult { Pass, Fail, Unknown };

// How a failing row stands out on screen, on paper and in Excel (always with
// the word "Fail" as well), as 0xRRGGBB: its background, and its "Fail".
constexpr unsigned kFailRowRgb = 0xF8D7DA;
constexpr unsigned kFailTextRgb = 0x9C1010;

// "Pass", "Fail" or "?".
const char *ResultText(SpliceResult result);

// A value as a number: optional blanks around it, an optional sign, decimal
// digits with at most one "." (".5" and "5." count); nothing else, so
// "0.04dB", "1e3", "0,04" and a blank value are not numbers. A number beyond
// a double's range reads as an infinity, one too near zero as zero (with
// its sign), so every number written is judged by its size.
std::optional<double> ParseReportNumber(QByteArrayView value);

// What a customer demands of a job's splices, beside the limits each record
// carries; either may be missing.
struct TAcceptanceLimit
{
    std::optional<double> loss;        // largest splice loss, dB
    std::optional<double> cleaveAngle; // largest cleave angle, degrees

    bool IsEmpty() const { return !loss && !cleaveAngle; }
    bool operator==(const TAcceptanceLimit &o) const { return loss == o.loss && cleaveAngle == o.cleaveAngle; }
};

// Which limit a test went by.
enum class LimitFrom { None, Record, Job };

// The numbers the judgement uses, as read from a record, and its result.
struct TSpliceJudgement
{
    std::optional<double> EstimationLoss;
    std::optional<double> LossThreshold;
    std::optional<double> LeftFiberCleaveAngle;
    std::optional<double> RightFiberCleaveAngle;
    std::optional<double> CleaveAngleThreshold;
    SpliceResult Result = SpliceResult::Unknown;
    // The limits the tests went by: the record's own, or the job's where
    // that is stricter (smaller; on a tie, the record's).
    std::optional<double> LossLimit;
    LimitFrom LossLimitFrom = LimitFrom::None;
    std::optional<double> AngleLimit;
    LimitFrom AngleLimitFrom = LimitFrom::None;
};

// Three tests: loss > its threshold, left angle > the angle threshold, right
// angle > the angle threshold. "Fail" when a test that can be made fails,
// "Pass" when all three can be made and none fails, "?" otherwise. A value
// equal to its threshold passes.
TSpliceJudgement JudgeSplice(const TCdtInfo &record);
// The same tests, each against the stricter of the record's limit and the
// job's: a job's limit also makes a test that the record alone cannot.
TSpliceJudgement JudgeSplice(const TCdtInfo &record, const TAcceptanceLimit &job);
// The judgement of numbers already read (the five fields JudgeSplice reads,
// e.g. from the archive's columns); the rest of `read` is filled in.
TSpliceJudgement JudgeSpliceNumbers(TSpliceJudgement read, const TAcceptanceLimit &job = {});
// Which limits a failing splice exceeds, e.g. "EstimationLoss 0.15 > the
// job's limit 0.1; LeftFiberCleaveAngle 1.2 > CleaveAngleThreshold 1";
// for one that does not fail, what kept it from passing, or "Within every
// limit".
QString JudgementReason(const TSpliceJudgement &judgement);
// "loss 0.1 dB, cleave angle 1°"; `whenNone` where the job sets no limit.
QString AcceptanceLimitText(const TAcceptanceLimit &limit,
                            const QString &whenNone = QStringLiteral("none set: each record's own limits"));

// A record's date-time as a point in time, where it reads as one: year,
// month and day separated by "/", "-" or ".", then hours, minutes and
// optional seconds separated by ":" or "-" (the file name's spelling) or
// "/" (the record list's); taken as UTC so no daylight-saving gap moves it.
std::optional<QDateTime> ParseRecordTime(const QByteArray &dateTime);
