#pragma once
// What the records table asks of the archive: which rows (the table's own
// TReportFilter), in which order (its TReportSort, by the table's columns),
// and what comes back (rows, a summary). The rules are
// the table's own, so the archive shows the same rows in the same order as a
// folder holding the same record files: the "File" and "Datetime" columns as
// the record list reads them out of the file name; numbers sort as numbers
// ahead of texts (without regard to case) ahead of blank cells; the
// date-time sorts as time; ties go by the file name in the list's order.
#include "CdtInfo.h"
#include "ReportQuery.h"
#include "ReportSummary.h"
#include "SpliceJudgement.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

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

// The summary as the records table and the reports show it, and the
// histogram's counts, from what the archive summed.
TReportSummary ReportSummaryOf(const TArchiveSummary &summary);
QVector<int> HistogramCountsOf(const TArchiveSummary &summary, const THistogramBins &bins);
// A stored record as a row of the table; a conflicting one carries a note.
TReportRow ReportRowOf(const TArchiveRow &row);
// The note a conflicting row carries.
QString ArchiveConflictNote();
