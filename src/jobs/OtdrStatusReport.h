#pragma once
// The OTDR figures of a job's positions as the command line writes them:
// a CSV for scripts and spreadsheets, and lines for a person.
#include "OtdrPositions.h"

#include <QByteArray>
#include <QString>

// UTF-8's byte-order mark, then
// "closure,tray,slot,cable,fibre,wavelength_nm,distance_m,loss_a_b,loss_b_a,
// average,limit,verdict", then a row per position and wavelength, the
// positions in the order given (those without figures left out); losses in
// dB to 0.001, empty where not measured. RFC 4180, CR LF.
QByteArray OtdrStatusCsv(const QList<TJobPosition> &positions,
                         const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition);
const QStringList &OtdrStatusColumns();

// A line per position with figures: "C12 T3 S5  K1:5  1310 nm: A to B
// 0.052 dB, B to A 0.071 dB, average 0.062 dB, pass; 1550 nm: ...".
QString OtdrStatusLines(const QList<TJobPosition> &positions,
                        const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition);
// "1310 nm: 280 pass, 3 fail, 5 one way only, 0 not found" for each
// wavelength, and the limit they were judged by.
QString OtdrCountLines(const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition, std::optional<double> limitDb);
