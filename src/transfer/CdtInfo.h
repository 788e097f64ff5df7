#pragma once
// The record being received or viewed, the table of keys that fill it, and
// the key=value line parser shared by received lines and saved record files.
#include <QByteArray>

#include <array>
#include <functional>

struct TCdtInfo
{
    QByteArray Name;
    QByteArray DateTime;
    QByteArray FiberType;
    QByteArray EstimationLoss;
    QByteArray LeftFiberCleaveAngle;
    QByteArray RightFiberCleaveAngle;
    QByteArray CoreOffset;
    QByteArray CladOffset;
    QByteArray CleaveAngleThreshold;
    QByteArray LossThreshold;
    QByteArray Arc1Strength;
    QByteArray Arc1Time;
    QByteArray Arc2Strength;
    QByteArray Arc2Time;
    QByteArray StretchFus;
    QByteArray StretchArcStrength;
    QByteArray StretchArcTime;
    QByteArray StretchNum;
    QByteArray StretchWaitTime;
    QByteArray PushNum;
    QByteArray ArcCompensationMode;
    QByteArray ArcCompensationValue;
    QByteArray FiberIntervalSet;
    QByteArray FiberPreFusStrength;
    QByteArray FiberPreFusTime;
    QByteArray StretchTest;
};

extern TCdtInfo CdtInfo;

// One of the 24 parameters: its key, the record field it fills, and where its
// label and read-only display field stand in the "File data" group.
struct TCdtParam
{
    const char *key;     // searched anywhere in a line, e.g. "FiberType="
    const char *field;   // field name; the widgets are "Edt"+field, "Lbl"+field
    QByteArray TCdtInfo::*member;
    const char *label;
    char column; // 'L' or 'R'
    int y;
    bool hidden;
};

constexpr int kCdtParamCount = 24;
extern const std::array<TCdtParam, kCdtParamCount> CdtParams;

// Receives (parameter index into CdtParams, value) for every field that a
// line sets, so the window can show it.
using ShowCdtValue = std::function<void(int index, const QByteArray &value)>;

void ParseNameDateTime(const QByteArray &line);
void ParseCdtParams(const QByteArray &line, const ShowCdtValue &show);
void ParseFileLine(const QByteArray &line, const ShowCdtValue &show);

// The same parsing into a record of the caller's, touching neither CdtInfo
// nor any window: what ParseFileLine does for one line of a saved file.
void ParseRecordLine(const QByteArray &line, TCdtInfo &record);
// Every line of a record file's bytes, in order, into a fresh record: a key
// missing from the file leaves its field empty, a key given twice keeps the
// last value (as View shows it).
TCdtInfo ParseRecordText(const QByteArray &fileBytes);
