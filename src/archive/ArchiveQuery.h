#pragma once
// What the records table asks of the archive: which rows (a filter), in
// which order (a sort), and what comes back (rows, a summary). The rules are
// the table's own, so the archive shows the same rows in the same order as a
// folder holding the same record files: the "File" and "Datetime" columns as
// the record list reads them out of the file name; numbers sort as numbers
// ahead of texts (without regard to case) ahead of blank cells; the
// date-time sorts as time; ties go by the file name in the list's order.
#include "CdtInfo.h"
#include "SpliceJudgement.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

struct TArchiveFilter
{
    QString text;                  // in the shown file name or fiber type, any letter case
    std::optional<QDateTime> from; // the row's time at or after this
    std::optional<QDateTime> to;   // ... at or before this; a row without a time
                                   // matches no range
    QString fiberType;             // exactly this fiber type, as shown; empty: any
    bool onlyFailing = false;
};

// Sort columns, numbered as the records table numbers them.
constexpr int kArchiveColumnListOrder = -1; // the record list's order of file names
constexpr int kArchiveColumnFile = 0;
constexpr int kArchiveColumnDateTime = 1;
constexpr int kArchiveColumnFirstParam = 2; // CdtParams[i] is column 2 + i
constexpr int kArchiveColumnResult = kArchiveColumnFirstParam + kCdtParamCount; // Fail, ?, Pass

struct TArchiveSort
{
    int column = kArchiveColumnListOrder;
    Qt::SortOrder order = Qt::AscendingOrder; // descending is the exact reverse
};

struct TArchiveRow
{
    qint64 id = 0;
    QByteArray fileName;
    TCdtInfo record; // name, date-time and parameters as received
    bool conflict = false; // another stored record has this name and date-time
    QString sourcePc;
    QString sourceFolder;
    QDateTime archivedAt;
};

struct TArchiveSummary
{
    qint64 count = 0;
    qint64 pass = 0;
    qint64 fail = 0;
    qint64 unknown = 0;
    qint64 lossCount = 0; // rows whose EstimationLoss is a number; the rest below is over them
    double lossMean = 0;
    double lossMedian = 0; // of an even count, the mean of the middle two
    double lossMin = 0;
    double lossMax = 0;
    // Each fiber type as shown (empty when the record has none) with its
    // count, the most frequent first, ties by name.
    QList<QPair<QString, qint64>> fiberTypes;
    // The LossThreshold most rows carry (ties: the smaller), and how many
    // different ones there are.
    std::optional<double> lossThreshold;
    qint64 lossThresholdKinds = 0;
    std::optional<QDateTime> first; // the earliest and latest row time
    std::optional<QDateTime> last;
    // Each EstimationLoss value with how many rows hold it, ascending:
    // enough to draw any histogram of them.
    QList<QPair<double, qint64>> losses;
};
