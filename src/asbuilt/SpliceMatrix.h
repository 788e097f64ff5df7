#pragma once
// A closure's splice matrix, as the window draws it and the as-built
// package prints it: each tray a block, each slot a row saying which fibre
// of which cable is joined to which, with their colours, and how the
// splice there went. Plain values made from a job's definition and its
// positions (JobLedger.h), so every reader shows the same rows.
#include "JobLedger.h"
#include "JobSource.h"
#include "JobTypes.h"
#include "OtdrPositions.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

// A colour as a swatch shows it. The striped colours of TIA-598
// ("blue/black") fill with the first and stripe with the second.
struct TColourSwatch
{
    QString name;     // as FibreColours names it; empty where no fibre is given
    QRgb fill = 0;    // opaque RGB
    bool striped = false;
    QRgb stripe = 0;  // meaningful when striped
};
// The one table of colour names and their RGB, for both built-in schemes;
// a name it does not know is light grey.
TColourSwatch SwatchOf(const QString &name);

// The colour a status is shown with (always beside its word).
QRgb StatusColour(PositionStatus status);

// One side of a splice: a fibre of a cable.
struct TMatrixSide
{
    QString cable;
    int fibre = 0; // 0: not given (a slot without a plan row or record)
    int tube = 0;  // 1-based; 0 when no fibre is given
    TColourSwatch tubeColour;
    TColourSwatch fibreColour;
};

// A record placed at the position.
struct TMatrixAttempt
{
    QString record;         // its file name without ".txt"
    QByteArray fileName;    // as saved
    QByteArray recordKey;   // the archive's key for it
    bool archived = false;  // its bytes are in the archive
    QString dateTime;       // its own date-time, "yyyy-MM-dd HH:mm:ss" where it reads as one
    QString lossText;       // its EstimationLoss as written; empty when none
    std::optional<double> loss; // the same, where it reads as a number
    QString lossLimit;      // the loss limit it was judged by (AttemptLossLimit)
    QString verdict;        // "pass", "fail" or "unknown"
    QString reason;         // why it fails or cannot be judged; empty when it passes
    QString technician;
    QString splicer;
    QString pc;
    qint64 placedAtMs = 0;
};

// A slot of a tray.
struct TMatrixRow
{
    int tray = 0;
    int slot = 0;
    TMatrixSide a;
    TMatrixSide b;
    PositionStatus status = PositionStatus::Planned;
    QString statusWord;     // PositionStatusText(status)
    QString planType;       // "splice", "express", "spare", "dead"; empty where the plan has no row
    QList<TMatrixAttempt> attempts; // newest first: the first decides the row
    QList<TPositionOtdr> otdr;      // what the job's traces measured here, by wavelength ascending

    const TMatrixAttempt *Newest() const { return attempts.isEmpty() ? nullptr : &attempts.first(); }
    // The figures at a wavelength; null where the traces did not measure it.
    const TPositionOtdr *Otdr(int wavelengthNm) const;
};

struct TMatrixTray
{
    int number = 0;
    int capacity = 0;
    QList<TMatrixRow> rows; // by slot: every position the plan names or a record holds
};

struct TSpliceMatrix
{
    QString job;
    QString closure;
    QString location;
    QList<TMatrixTray> trays; // by number
    TStatusCounts counts;     // of the rows
    // The wavelengths of the job's traces, ascending: a column each. Empty
    // for a job without traces, whose matrix shows no OTDR figures at all.
    QList<int> otdrWavelengths;

    qsizetype RowCount() const;
};

// What a job's OTDR traces measured at its positions (OtdrPositions.h).
struct TMatrixOtdr
{
    QList<int> wavelengths; // of the job's traces, ascending
    std::optional<double> limitDb; // the job's OTDR limit
    QHash<TJobPosition, QList<TPositionOtdr>> byPosition;
};
// The figures of a job's positions, read through the source; nothing when
// the job has no traces. The matching of events to closures takes every
// closure of the job, so a matrix of one closure shows what the status view
// does; `states` are the positions read already (all, or those of
// `closure`). `read` gets the traces and settings read, for a caller that
// needs them too (the package's traces/ and link report).
TMatrixOtdr ReadMatrixOtdr(TJobSource &source, const QString &job, const QString &closure,
                           const QList<TPositionState> &states, TJobOtdr *read = nullptr);

// The matrix of one closure from the job's definition and that closure's
// positions (states of other closures are passed over). Trays the job
// defines are listed even when empty.
TSpliceMatrix BuildSpliceMatrix(const TJobDefinition &job, const QString &closure,
                                const QList<TPositionState> &states, const TMatrixOtdr &otdr = {});

// A side's fibre as a person reads it: "K1 T2 F14".
QString SideText(const TMatrixSide &side);
