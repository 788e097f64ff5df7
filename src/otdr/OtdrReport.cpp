/*
 * Turns a decoded trace into labelled header fields, event rows, a plain-text report and a JSON
 * object. EventRows does the unit conversion for both reports, so a change there reaches TraceText
 * and TraceJson alike. The headers do not share a path: TraceText prints what HeaderFields
 * returns, while TraceJson builds its own from the trace, with numbers where the text has
 * formatted strings. A header field added to one therefore has to be added to the other as well.
 * No state is kept between calls.
 */
#include "OtdrReport.h"

#include "UAddrDef.h"

#include <QJsonArray>
#include <QStringList>

#include <cmath>

namespace {

// Scales up, rounds to a whole number and scales back: 1234.56 with one decimal becomes 12345.6,
// then 12346, then 1234.6. The result is still a number, which is what the JSON needs; text goes
// through Fixed.
double Rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Keeps trailing zeros, so 0.1 with three decimals reads "0.100" and the columns of TraceText line
// up.
QString Fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The unit follows each value: 100 and 300 with "ns" give "100 ns, 300 ns". An empty list gives an
// empty text.
QString Joined(const QList<quint16> &values, const QString &unit)
{
    QStringList parts;
    for (quint16 value : values)
        parts << QStringLiteral("%1 %2").arg(value).arg(unit);
    return parts.join(QStringLiteral(", "));
}

QString WavelengthText(const TSorTrace &trace)
{
    const double actual = trace.ActualWavelengthNm();
    QString text = QStringLiteral("%1 nm").arg(trace.WavelengthNm());
    // 0.05 is half of the one decimal shown. With a nominal 1550, an actual 1550.04 would print as
    // 1550.0 and is left out, while 1550.1 is added in brackets.
    if (std::abs(actual - trace.WavelengthNm()) >= 0.05)
        text += QStringLiteral(" (actual %1 nm)").arg(Fixed(actual, 1));
    return text;
}

// Fields that are empty or hold only blanks are skipped, so the list shows no stray commas. A
// trace without a supplier block gives an empty text.
QString DeviceText(const TSorTrace &trace)
{
    if (!trace.supplier)
        return {};
    QStringList parts;
    for (const QByteArray &part : {trace.supplier->otdrModel, trace.supplier->otdrSerial,
                                   trace.supplier->moduleModel, trace.supplier->moduleSerial})
        if (!FieldText(part).isEmpty())
            parts << FieldText(part);
    return parts.join(QStringLiteral(", "));
}

// The value is worked out by the caller even when has is false; it is then dropped for a JSON
// null.
QJsonValue Nullable(bool has, double value)
{
    return has ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QString FieldText(const QByteArray &bytes)
{
    return ShowText(bytes).trimmed();
}

QString DistanceText(double metres)
{
    // The sign is ignored when choosing the unit, so -2500 reads "-2.500 km" just as 2500 reads
    // "2.500 km". Exactly 2000 already counts as kilometres.
    if (std::abs(metres) >= 2000)
        return QStringLiteral("%1 km").arg(Fixed(metres / 1000, 3));
    return QStringLiteral("%1 m").arg(Fixed(metres, 1));
}

QString EventKindName(TEventKind kind)
{
    // With no default label, a compiler that checks switches can point out a kind added to the
    // enum later. The return after the switch serves the non-reflective case.
    switch (kind) {
    case TEventKind::Reflective:
        return QStringLiteral("reflective");
    case TEventKind::End:
        return QStringLiteral("end");
    case TEventKind::NonReflective:
        break;
    }
    return QStringLiteral("non-reflective");
}

QList<TOtdrField> HeaderFields(const TSorTrace &trace)
{
    // A default block stands in for an absent one, so the list has the same labels in the same
    // order for every trace and only the values vary.
    const TSorGeneral general = trace.general.value_or(TSorGeneral{});
    return {
        {QStringLiteral("Date"), trace.DateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))},
        {QStringLiteral("Wavelength"), WavelengthText(trace)},
        {QStringLiteral("Pulse width"), Joined(trace.fixed.pulseWidthsNs, QStringLiteral("ns"))},
        {QStringLiteral("Range"), DistanceText(trace.AcquisitionRangeM())},
        {QStringLiteral("Index of refraction"), Fixed(trace.IndexOfRefraction(), 5)},
        {QStringLiteral("Cable id"), FieldText(general.cableId)},
        {QStringLiteral("Fibre id"), FieldText(general.fibreId)},
        {QStringLiteral("Location A"), FieldText(general.locationA)},
        {QStringLiteral("Location B"), FieldText(general.locationB)},
        {QStringLiteral("Operator"), FieldText(general.operatorName)},
        {QStringLiteral("Supplier"), trace.supplier ? FieldText(trace.supplier->name) : QString()},
        {QStringLiteral("OTDR"), DeviceText(trace)},
        {QStringLiteral("Format"), QStringLiteral("version %1").arg(trace.formatVersion)},
    };
}

QList<TOtdrEventRow> EventRows(const TSorTrace &trace)
{
    QList<TOtdrEventRow> rows;
    // No event block and a block with no events both give an empty list; callers that must tell
    // them apart have to look at the trace.
    if (!trace.keyEvents)
        return rows;
    for (const TSorKeyEvent &event : trace.keyEvents->events) {
        TOtdrEventRow row;
        row.number = event.number;
        row.distanceM = trace.EventDistanceM(event);
        row.kind = event.Kind();
        // Loss, reflectance and slope are stored as whole thousandths: 250 becomes 0.25 dB.
        // Dividing by 1000.0 rather than 1000 keeps the fraction.
        row.spliceLossDb = event.loss / 1000.0;
        // Decided on the stored integer. TraceText then shows "-" and TraceJson null, so a missing
        // value is not read as 0 dB.
        row.hasReflectance = event.reflectance != 0;
        row.reflectanceDb = event.reflectance / 1000.0;
        row.slopeDbPerKm = event.slope / 1000.0;
        row.comment = FieldText(event.comment);
        rows.append(row);
    }
    return rows;
}

QString ChecksumText(const TSorChecksum &checksum)
{
    // The computed value exists here too, but with nothing to compare it to it is left out of the
    // text.
    if (!checksum.present)
        return QStringLiteral("none in the file");
    return QStringLiteral("stored %1, computed %2: %3")
        .arg(checksum.stored)
        .arg(checksum.computed)
        .arg(checksum.Ok() ? QStringLiteral("matches")
                           : QStringLiteral("does NOT match (changed since the instrument saved it, or damaged)"));
}

QJsonObject TraceJson(const TSorTrace &trace)
{
    const TSorGeneral general = trace.general.value_or(TSorGeneral{});
    QJsonArray pulseWidths;
    for (quint16 width : trace.fixed.pulseWidthsNs)
        pulseWidths.append(width);
    const QJsonObject header{
        {QStringLiteral("cable_id"), FieldText(general.cableId)},
        {QStringLiteral("fibre_id"), FieldText(general.fibreId)},
        {QStringLiteral("wavelength_nm"), trace.WavelengthNm()},
        {QStringLiteral("actual_wavelength_nm"), Rounded(trace.ActualWavelengthNm(), 1)},
        {QStringLiteral("pulse_width_ns"), pulseWidths},
        {QStringLiteral("index_of_refraction"), Rounded(trace.IndexOfRefraction(), 5)},
        {QStringLiteral("range_m"), Rounded(trace.AcquisitionRangeM(), 1)},
        {QStringLiteral("date_time"), trace.DateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("location_a"), FieldText(general.locationA)},
        {QStringLiteral("location_b"), FieldText(general.locationB)},
        {QStringLiteral("operator"), FieldText(general.operatorName)},
        {QStringLiteral("supplier"), trace.supplier ? FieldText(trace.supplier->name) : QString()},
        {QStringLiteral("otdr"), DeviceText(trace)},
        {QStringLiteral("format_version"), trace.formatVersion},
    };

    QJsonArray events;
    for (const TOtdrEventRow &row : EventRows(trace))
        events.append(QJsonObject{
            {QStringLiteral("number"), row.number},
            {QStringLiteral("distance_m"), Rounded(row.distanceM, 1)},
            {QStringLiteral("splice_loss_db"), Rounded(row.spliceLossDb, 3)},
            {QStringLiteral("reflectance_db"), Nullable(row.hasReflectance, Rounded(row.reflectanceDb, 3))},
            {QStringLiteral("slope_db_per_km"), Rounded(row.slopeDbPerKm, 3)},
            {QStringLiteral("type"), EventKindName(row.kind)},
            {QStringLiteral("comment"), row.comment},
        });

    // Totals come from the key events, landmarks from the link block, and either may be missing.
    // The object is then empty or partly filled: no "landmarks" key means no link block, an empty
    // array a block that lists none.
    QJsonObject link;
    if (trace.keyEvents && trace.keyEvents->hasSummary) {
        link.insert(QStringLiteral("total_loss_db"), Rounded(trace.keyEvents->totalLoss / 1000.0, 3));
        link.insert(QStringLiteral("orl_db"), Rounded(trace.keyEvents->orl / 1000.0, 3));
    }
    if (trace.link) {
        QJsonArray landmarks;
        for (const TSorLandmark &mark : trace.link->landmarks)
            landmarks.append(QJsonObject{{QStringLiteral("number"), mark.number},
                                         {QStringLiteral("code"), FieldText(mark.code)},
                                         {QStringLiteral("distance_m"), Rounded(trace.DistanceM(mark.location), 1)},
                                         {QStringLiteral("event"), mark.relatedEvent},
                                         {QStringLiteral("comment"), FieldText(mark.comment)}});
        link.insert(QStringLiteral("landmarks"), landmarks);
    }

    // Without a stored checksum both "stored" and "ok" are null, not false, so a script can tell a
    // missing checksum from a mismatch. The computed value is given in either case.
    const TSorChecksum &sum = trace.checksum;
    const QJsonObject checksum{
        {QStringLiteral("stored"), sum.present ? QJsonValue(sum.stored) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("computed"), sum.computed},
        {QStringLiteral("ok"), sum.present ? QJsonValue(sum.Ok()) : QJsonValue(QJsonValue::Null)},
    };
    // QJsonObject keeps its keys sorted, so the order written here does not decide the order
    // printed.
    return QJsonObject{{QStringLiteral("header"), header},
                       {QStringLiteral("events"), events},
                       {QStringLiteral("link"), link},
                       {QStringLiteral("checksum"), checksum}};
}

QString TraceText(const TSorTrace &trace, const QString &fileName)
{
    QString text = QStringLiteral("File: %1\n").arg(fileName);
    // Label and value go in with one arg() call, so a "%1" inside a cable id is not taken for a
    // placeholder.
    for (const TOtdrField &field : HeaderFields(trace))
        text += QStringLiteral("%1: %2\n").arg(field.label, field.value);

    const QList<TOtdrEventRow> rows = EventRows(trace);
    text += QStringLiteral("\nKey events: %1\n").arg(rows.size());
    if (!rows.isEmpty())
        text += QStringLiteral("  No.  Distance (m)  Type            Loss (dB)  Reflectance (dB)  Slope (dB/km)\n");
    // A positive width aligns right, a negative one left. The widths match the heading above, and
    // 14 is the length of "non-reflective", the longest kind; change heading and widths together.
    // The event's comment appears in the JSON only.
    for (const TOtdrEventRow &row : rows)
        text += QStringLiteral("  %1  %2  %3  %4  %5  %6\n")
                    .arg(row.number, 3)
                    .arg(Fixed(row.distanceM, 1), 12)
                    .arg(EventKindName(row.kind), -14)
                    .arg(Fixed(row.spliceLossDb, 3), 9)
                    .arg(row.hasReflectance ? Fixed(row.reflectanceDb, 3) : QStringLiteral("-"), 16)
                    .arg(Fixed(row.slopeDbPerKm, 3), 13);
    if (trace.keyEvents && trace.keyEvents->hasSummary)
        text += QStringLiteral("Total loss: %1 dB, optical return loss: %2 dB\n")
                    .arg(Fixed(trace.keyEvents->totalLoss / 1000.0, 3), Fixed(trace.keyEvents->orl / 1000.0, 3));
    text += QStringLiteral("Checksum: %1\n").arg(ChecksumText(trace.checksum));
    return text;
}
