#pragma once
// The link report: for each traced fibre (a cable and fibre with a trace
// that decides), the splices along its route in order of their closures'
// distance from the cable's A end, each with the OTDR's two-way figures per
// wavelength (OtdrPositions.h), and the link's loss end to end as each
// end's deciding trace measured it, per wavelength, against the job's link
// budget (LinkBudget.h). Pure: no archive, no widgets; links.pdf and the
// workbook's sheet "Links" show it.
#include "JobLedger.h"
#include "JobTraces.h"
#include "OtdrPositions.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

enum class TLinkVerdict {
    Pass,     // end to end within the budget
    Fail,     // over it
    NoBudget, // the job sets none
    NoTotal,  // the trace's file says no loss end to end
};

// One end's deciding trace at one wavelength.
struct TLinkEnd
{
    TTraceDirection direction = TTraceDirection::AToB;
    int wavelengthNm = 0;
    qint64 traceId = 0;
    QString fileName;
    double lengthM = 0; // the fibre as this trace measured it
    std::optional<double> totalLossDb;
    std::optional<double> budgetDb; // for this length and the link's splices
    TLinkVerdict verdict = TLinkVerdict::NoBudget;
};

// A splice along the route.
struct TLinkSplice
{
    TJobPosition position;
    TFibrePair fibres;
    std::optional<double> distanceM; // its closure's, from the cable's A end; none: not known
    QList<TPositionOtdr> figures;    // by wavelength, ascending; none where no trace shows it
};

struct TLink
{
    QString cable;
    int fibre = 0;
    QList<TLinkSplice> splices; // by distance, those of unknown distance last
    QList<TLinkEnd> ends;       // by wavelength, then A to B before B to A

    bool Failed() const;
    // "K1 fibre 7".
    QString Name() const;
};

struct TLinkReport
{
    TLinkBudget budget;
    std::optional<double> limitDb; // the job's OTDR limit, per splice
    QList<int> wavelengths;        // of the links' ends and splices, ascending
    QList<TLink> links;            // by cable (CompareNames), then fibre

    // "3 traced fibres, 1 over its budget".
    QString SummaryText() const;
};

// `states`: the job's positions; `byPosition`: their OTDR figures
// (OtdrLossesByPosition, ReadMatrixOtdr); `otdr`: its traces, closures'
// distances, limit and budget. Positions that need no splice (express,
// spare, dead) are no splices of a route.
TLinkReport BuildLinkReport(const QList<TPositionState> &states,
                            const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition, const TJobOtdr &otdr);

// "pass", "fail", "no budget", "no total in the file".
QString LinkVerdictText(TLinkVerdict verdict);
// A table's cell: "2.000 dB of 2.600 pass", "2.000 dB, no budget", "-" for
// no end.
QString LinkEndCellText(const TLinkEnd *end);
// The end of `link` measured in `direction` at `wavelengthNm`, or null.
const TLinkEnd *FindLinkEnd(const TLink &link, TTraceDirection direction, int wavelengthNm);
// A splice's figure at `wavelengthNm`, or null.
const TPositionOtdr *FindSpliceFigure(const TLinkSplice &splice, int wavelengthNm);
