/*
 * Turns key=value lines into the fields of a TCdtInfo, driven by a table that ties each
 * parameter's key to a member pointer and a screen position. Two file-local parsers match keys for
 * whichever record they are handed. The functions without a record argument aim them at the shared
 * CdtInfo and can report values to a callback; the record variants leave it alone. A field that no
 * line mentions keeps its old value.
 */
#include "CdtInfo.h"

#include "TRecvLog.h"
#include "UAddrDef.h"

TCdtInfo CdtInfo;

// Key, field name and member come from one token, so they cannot drift apart: CoreOffset gives
// "CoreOffset=" and &TCdtInfo::CoreOffset. Renaming a field also changes the key searched for.
#define CDT_PARAM(name, label, column, y, hidden) \
    TCdtParam { #name "=", #name, &TCdtInfo::name, label, column, y, hidden }

// Reordering rows renumbers the index that ShowCdtValue receives. A missing row would still
// compile, leaving null pointers for the parsing loop.
const std::array<TCdtParam, kCdtParamCount> CdtParams = {{
    CDT_PARAM(FiberType, "FiberType:", 'L', 32, false),
    CDT_PARAM(EstimationLoss, "EstimationLoss:", 'L', 56, false),
    CDT_PARAM(LeftFiberCleaveAngle, "LeftCleaveAngle:", 'L', 80, false),
    CDT_PARAM(RightFiberCleaveAngle, "RightCleaveAngle:", 'L', 104, false),
    CDT_PARAM(CoreOffset, "CoreOffset:", 'L', 128, false),
    CDT_PARAM(CladOffset, "CladOffset:", 'L', 152, false),
    CDT_PARAM(CleaveAngleThreshold, "CleaveAngleThrsh:", 'L', 296, true),
    CDT_PARAM(LossThreshold, "LossThreshold:", 'R', 296, true),
    CDT_PARAM(Arc1Strength, "Arc1Strength:", 'L', 200, false),
    CDT_PARAM(Arc1Time, "Arc1Time:", 'L', 224, false),
    CDT_PARAM(Arc2Strength, "Arc2Strength:", 'L', 248, false),
    CDT_PARAM(Arc2Time, "Arc2Time:", 'L', 272, false),
    CDT_PARAM(StretchFus, "StretchFus:", 'R', 32, false),
    CDT_PARAM(StretchArcStrength, "StretchArcStrgth:", 'R', 56, false),
    CDT_PARAM(StretchArcTime, "StretchArcTime:", 'R', 80, false),
    CDT_PARAM(StretchNum, "StretchNum:", 'R', 104, false),
    CDT_PARAM(StretchWaitTime, "StretchWaitTime:", 'R', 128, false),
    CDT_PARAM(PushNum, "PushNum:", 'R', 152, false),
    CDT_PARAM(ArcCompensationMode, "ArcCompstnMode:", 'L', 176, false),
    CDT_PARAM(ArcCompensationValue, "ArcCompstnValue:", 'R', 176, false),
    CDT_PARAM(FiberIntervalSet, "FiberIntervalSet:", 'R', 200, false),
    CDT_PARAM(FiberPreFusStrength, "FiberPreFusStrgth:", 'R', 224, false),
    CDT_PARAM(FiberPreFusTime, "FiberPreFusTime:", 'R', 248, false),
    CDT_PARAM(StretchTest, "StretchTest:", 'R', 272, true),
}};

#undef CDT_PARAM

namespace {

void ParseNameDateTimeInto(const QByteArray &line, TCdtInfo &record)
{
    const QByteArray value = GetKeyValue(line);
    if (line.contains("Name="))
        record.Name = value;
    if (line.contains("DateTime="))
        record.DateTime = value;
}

void ParseCdtParamsInto(const QByteArray &line, TCdtInfo &record, const ShowCdtValue &show)
{
    const QByteArray value = GetKeyValue(line);
    for (int i = 0; i < kCdtParamCount; ++i) {
        const TCdtParam &param = CdtParams[i];
        // The loop goes on after a match: a line holding two keys sets both fields to the one
        // value taken above.
        if (!line.contains(param.key))
            continue;
        record.*param.member = value;
        if (show)
            show(i, value);
    }
}

} // namespace

void ParseNameDateTime(const QByteArray &line)
{
    // TTransfer::ParseRecvLine copies the name and date-time out of CdtInfo right after this call.
    ParseNameDateTimeInto(line, CdtInfo);
}

void ParseCdtParams(const QByteArray &line, const ShowCdtValue &show)
{
    ParseCdtParamsInto(line, CdtInfo, show);
}

void ParseFileLine(const QByteArray &line, const ShowCdtValue &show)
{
    ParseNameDateTime(line);
    ParseCdtParams(line, show);
}

void ParseRecordLine(const QByteArray &line, TCdtInfo &record)
{
    ParseNameDateTimeInto(line, record);
    ParseCdtParamsInto(line, record, {});
}

TCdtInfo ParseRecordText(const QByteArray &fileBytes)
{
    TRecvLog lines;
    lines.SetText(fileBytes);
    TCdtInfo record;
    for (const QByteArray &line : lines.Lines())
        ParseRecordLine(line, record);
    return record;
}
