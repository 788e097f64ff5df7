#pragma once
// A trace as people read it: its header as labelled values, its key events
// as rows, and the whole as text or as one JSON object. The window and the
// command line show the same wording and the same figures.
#include "SorTrace.h"

#include <QJsonObject>
#include <QList>
#include <QString>

struct TOtdrField
{
    QString label;
    QString value;
};

// Date, wavelength, pulse width, range, index of refraction, cable and fibre
// id, locations, operator, and what took the trace.
QList<TOtdrField> HeaderFields(const TSorTrace &trace);

// "reflective", "non-reflective" or "end".
QString EventKindName(TEventKind kind);

// One key event in the units people use.
struct TOtdrEventRow
{
    int number = 0;
    double distanceM = 0;
    TEventKind kind = TEventKind::NonReflective;
    double spliceLossDb = 0;
    bool hasReflectance = false; // the file writes 0 where none was measured
    double reflectanceDb = 0;
    double slopeDbPerKm = 0;
    QString comment;
};
QList<TOtdrEventRow> EventRows(const TSorTrace &trace);

// A distance as the window and the text show it: metres below 2 km, km above.
QString DistanceText(double metres);
// A file's text field as shown: blanks the instruments pad with trimmed.
QString FieldText(const QByteArray &bytes);

// The whole trace as `fusionsplicer otdr show --format json` prints it:
// header, events, link, checksum. Distances to 0.1 m, losses to 0.001 dB.
QJsonObject TraceJson(const TSorTrace &trace);
// The same for people, named after the file.
QString TraceText(const TSorTrace &trace, const QString &fileName);
// "stored 38827, computed 38827: matches" and the like.
QString ChecksumText(const TSorChecksum &checksum);
