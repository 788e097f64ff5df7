#pragma once
// What a traced fibre may lose end to end, a job setting: either one figure
// for every link, or parts added up per link (so much per km of the fibre
// as its trace measured it, per splice along it, and for its connectors:
// a count times so much each, or a total). Plain values; the archive keeps
// it beside the OTDR limit (JobTraceStore).
#include <QString>
#include <QStringList>

#include <optional>

struct TLinkBudget
{
    std::optional<double> linkDb; // one figure for every link: the parts are not used
    double perKmDb = 0;
    double perSpliceDb = 0;
    int connectors = 0;     // 0: connectorDb is the connectors' total
    double connectorDb = 0; // per connector, or all connectors' total

    bool IsSet() const { return linkDb || perKmDb > 0 || perSpliceDb > 0 || connectorDb > 0; }
    double ConnectorsDb() const { return connectors > 0 ? connectors * connectorDb : connectorDb; }
    // What a link of that length and that many splices may lose.
    double For(double lengthM, int splices) const;
    // "0.35 dB/km + 0.1 dB per splice + 2 connectors x 0.5 dB", "5 dB a link", "none".
    QString Text() const;
    bool operator==(const TLinkBudget &o) const
    {
        return linkDb == o.linkDb && perKmDb == o.perKmDb && perSpliceDb == o.perSpliceDb &&
               connectors == o.connectors && connectorDb == o.connectorDb;
    }
};

// The connectors as typed: "2x0.5" (a count times dB each) or "1.2" (dB in
// all). Throws EAppError naming the text.
void ParseConnectors(const QString &text, TLinkBudget &budget);
// The connectors as ParseConnectors reads them: "2x0.5", "1.2".
QString ConnectorsText(const TLinkBudget &budget);
// Throws EAppError for a figure that is no number of 0 or more (one figure
// for the link: above 0), naming it.
void CheckLinkBudget(const TLinkBudget &budget);

// The loss end to end a trace's file says (its key events' summary); none
// where the file holds no summary.
struct TSorTrace;
std::optional<double> TraceTotalLossDb(const TSorTrace &trace);
