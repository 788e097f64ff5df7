/*
 * Turns a job's definition, its positions' states and the figures of its traces into the plain
 * rows of one closure's matrix, with the colours to draw them in. ReadMatrixOtdr does the reading
 * through the job source; its result goes to BuildSpliceMatrix, which works only on the values it
 * is given, grouping the states by tray and filling each row through SideOf and AttemptOf. Colour
 * names become RGB in SwatchOf, unless the fibre's colours carry RGB values of their own.
 */
#include "SpliceMatrix.h"

#include "JobStatusReport.h"
#include "OtdrMatchSettings.h"
#include "UAddrDef.h"

#include <QHash>

#include <map>
#include <set>

TColourSwatch SwatchOf(const QString &name)
{
    // TIA-598's twelve and IEC 60304's (grey, turquoise and pink are its
    // own), as close as a screen and a printer come to the coatings.
    static const QHash<QString, QRgb> rgb{
        {QStringLiteral("blue"), qRgb(0x1F, 0x5F, 0xD0)},   {QStringLiteral("orange"), qRgb(0xF2, 0x8C, 0x28)},
        {QStringLiteral("green"), qRgb(0x2E, 0x9E, 0x40)},  {QStringLiteral("brown"), qRgb(0x8B, 0x5A, 0x2B)},
        {QStringLiteral("slate"), qRgb(0x70, 0x80, 0x90)},  {QStringLiteral("white"), qRgb(0xFF, 0xFF, 0xFF)},
        {QStringLiteral("red"), qRgb(0xD6, 0x28, 0x28)},    {QStringLiteral("black"), qRgb(0x10, 0x10, 0x10)},
        {QStringLiteral("yellow"), qRgb(0xF5, 0xD9, 0x1A)}, {QStringLiteral("violet"), qRgb(0x8A, 0x3F, 0xC2)},
        {QStringLiteral("rose"), qRgb(0xF4, 0xA6, 0xB8)},   {QStringLiteral("aqua"), qRgb(0x3F, 0xD0, 0xD4)},
        {QStringLiteral("grey"), qRgb(0x9A, 0x9A, 0x9A)},   {QStringLiteral("turquoise"), qRgb(0x2F, 0xB8, 0xAC)},
        {QStringLiteral("pink"), qRgb(0xF7, 0x9E, 0xC8)}};
    const QRgb unknown = qRgb(0xDD, 0xDD, 0xDD);
    TColourSwatch swatch;
    swatch.name = name;
    // Only the lookup key is trimmed and lower-cased; the swatch keeps the name as given.
    // "Blue/Black" gives the key "blue/black" with the slash at 4, so the fill is looked up as
    // "blue" and the stripe as "black".
    const QString key = name.trimmed().toLower();
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    swatch.fill = rgb.value(slash < 0 ? key : key.left(slash), unknown);
    if (slash >= 0) {
        swatch.striped = true;
        swatch.stripe = rgb.value(key.mid(slash + 1), unknown);
    }
    return swatch;
}

QRgb StatusColour(PositionStatus status)
{
    // Light, so that the word on it reads; pass and fail also differ in
    // lightness for eyes that do not tell red from green.
    switch (status) {
    // Planned leaves the switch for the neutral colour at the end, which also serves a value
    // outside the enum.
    case PositionStatus::Planned:
        break;
    case PositionStatus::Pass:
        return qRgb(0xC6, 0xEF, 0xCE);
    case PositionStatus::Fail:
        return qRgb(0xF4, 0x9A, 0x9A);
    case PositionStatus::Unknown:
        return qRgb(0xFF, 0xE0, 0x8A);
    case PositionStatus::Extra:
        return qRgb(0xD9, 0xC8, 0xF0);
    case PositionStatus::Express:
        return qRgb(0xCF, 0xE2, 0xF3);
    case PositionStatus::Spare:
        return qRgb(0xE8, 0xF4, 0xF8);
    case PositionStatus::Dead:
        return qRgb(0xB8, 0xB8, 0xB8);
    }
    return qRgb(0xF2, 0xF2, 0xF2);
}

namespace {

TJobCable CableNamed(const TJobDefinition &job, const QString &name)
{
    for (const TJobCable &cable : job.cables)
        if (cable.name == name)
            return cable;
    TJobCable cable; // a cable named only by a placement: the defaults
    cable.name = name;
    return cable;
}

TMatrixSide SideOf(const TJobDefinition &job, const QString &cable, int fibre)
{
    TMatrixSide side;
    side.cable = cable;
    side.fibre = fibre;
    // Without a fibre number there is nothing to look up: the tube stays 0 and both swatches stay
    // empty, while the cable name is kept.
    if (fibre < 1)
        return side;
    const TFibreColours colours = FibreColours(CableNamed(job, cable), fibre);
    side.tube = colours.tube;
    side.tubeColour = SwatchOf(colours.tubeColour);
    side.fibreColour = SwatchOf(colours.fibreColour);
    // A custom table's colours are drawn as its RGB values say.
    if (colours.tubeRgb)
        side.tubeColour = TColourSwatch{colours.tubeColour, qRgb(qRed(*colours.tubeRgb), qGreen(*colours.tubeRgb), qBlue(*colours.tubeRgb))};
    // qRgb sets the alpha to opaque, whatever the table's value holds there: 0x00FF8000 becomes
    // 0xFFFF8000. The new swatch replaces the one from SwatchOf whole, so it is never striped,
    // even under a name with a slash.
    if (colours.fibreRgb)
        side.fibreColour = TColourSwatch{colours.fibreColour, qRgb(qRed(*colours.fibreRgb), qGreen(*colours.fibreRgb), qBlue(*colours.fibreRgb))};
    return side;
}

TMatrixAttempt AttemptOf(const TAttempt &a)
{
    TMatrixAttempt m;
    m.record = AttemptRecordName(a);
    m.fileName = a.placement.record.fileName;
    m.recordKey = a.placement.record.key;
    m.archived = a.archived;
    m.dateTime = AttemptDateTime(a);
    m.lossText = ShowText(Trim(a.lossText));
    m.loss = a.judgement.EstimationLoss;
    m.lossLimit = AttemptLossLimit(a);
    m.verdict = JudgementWord(a.judgement.Result);
    if (a.judgement.Result != SpliceResult::Pass)
        m.reason = JudgementReason(a.judgement);
    m.technician = a.placement.technician;
    m.splicer = a.placement.splicer;
    m.pc = a.placement.pc;
    m.placedAtMs = a.placement.atMs;
    return m;
}

} // namespace

qsizetype TSpliceMatrix::RowCount() const
{
    qsizetype rows = 0;
    for (const TMatrixTray &tray : trays)
        rows += tray.rows.size();
    return rows;
}

// The pointer goes into this row's own list, so it holds only while the row lives and the list is
// not changed.
const TPositionOtdr *TMatrixRow::Otdr(int wavelengthNm) const
{
    for (const TPositionOtdr &f : otdr)
        if (f.wavelengthNm == wavelengthNm)
            return &f;
    return nullptr;
}

TMatrixOtdr ReadMatrixOtdr(TJobSource &source, const QString &job, const QString &closure,
                           const QList<TPositionState> &states, TJobOtdr *read)
{
    TMatrixOtdr figures;
    const TJobOtdr otdr = source.Otdr(job);
    // Handed over before the early return below, so the caller gets the job's settings even when
    // no trace can be used.
    if (read)
        *read = otdr;
    // The set drops repeats and sorts: traces at 1550, 1310 and 1550 nm give the columns 1310,
    // 1550.
    std::set<int> wavelengths;
    for (const TJobTrace &trace : otdr.traces)
        if (trace.wavelengthNm > 0 && !trace.retired) // a retired trace measures nothing now
            wavelengths.insert(trace.wavelengthNm);
    if (wavelengths.empty())
        return figures;
    figures.wavelengths = QList<int>(wavelengths.begin(), wavelengths.end());
    figures.limitDb = otdr.limitDb;
    // No closure named means the states are those of the whole job, so they can be matched as they
    // are.
    if (closure.isEmpty()) {
        figures.byPosition = OtdrLossesByPosition(states, otdr, StoredMatchSettings());
        return figures;
    }
    // Every closure a traced fibre passes decides which event is whose:
    // the whole plan, and this closure's placed positions the plan lacks.
    QList<TPositionFibres> positions;
    for (const TPlanRow &row : source.Definition(job).plan)
        if (row.type == PlanType::Splice)
            positions.append({row.position, row.fibres});
    // A state with a plan row is passed over: the loop above took it if it is a splice, and a
    // planned position of another type stays out of the matching.
    for (const TPositionState &state : states)
        if (!state.plan)
            positions.append({state.position, state.fibres});
    figures.byPosition = OtdrLossesByPosition(positions, otdr, StoredMatchSettings());
    return figures;
}

TSpliceMatrix BuildSpliceMatrix(const TJobDefinition &job, const QString &closure,
                                const QList<TPositionState> &states, const TMatrixOtdr &otdr)
{
    TSpliceMatrix matrix;
    matrix.job = job.name;
    matrix.closure = closure;
    matrix.otdrWavelengths = otdr.wavelengths;
    // Keyed by tray number, so defined trays and those known only from a position come out in one
    // ascending order.
    std::map<int, TMatrixTray> trays;
    if (const TJobClosure *defined = job.Closure(closure)) {
        matrix.location = ClosureLocationText(*defined);
        for (const TJobTray &tray : defined->trays)
            trays[tray.number] = TMatrixTray{tray.number, tray.capacity, {}};
    }
    for (const TPositionState &s : states) {
        if (s.position.closure != closure)
            continue;
        // The lookup creates a missing tray with number 0, and the test below takes that 0 as the
        // sign that the job does not define it; it then gets its number and the capacity the job
        // gives for it.
        TMatrixTray &tray = trays[s.position.tray];
        if (tray.number == 0)
            tray = TMatrixTray{s.position.tray, job.TrayCapacity(closure, s.position.tray), {}};
        TMatrixRow row;
        row.tray = s.position.tray;
        row.slot = s.position.slot;
        row.a = SideOf(job, s.fibres.cableA, s.fibres.fibreA);
        row.b = SideOf(job, s.fibres.cableB, s.fibres.fibreB);
        row.status = s.status;
        row.statusWord = PositionStatusText(s.status);
        if (s.plan)
            row.planType = PlanTypeText(s.plan->type);
        row.attempts.reserve(s.attempts.size());
        for (const TAttempt &a : s.attempts)
            row.attempts.append(AttemptOf(a));
        // A position without figures gets an empty list here, for which Otdr returns null.
        row.otdr = otdr.byPosition.value(s.position);
        // Rows keep the order of the states, so the caller must pass them by slot for the tray to
        // read that way. The row is moved from here, which is why the count below takes its status
        // from the state.
        tray.rows.append(std::move(row));
        matrix.counts.Add(s.status);
    }
    for (auto &[number, tray] : trays)
        matrix.trays.append(std::move(tray));
    return matrix;
}

QString SideText(const TMatrixSide &side)
{
    // A side without a fibre is its cable name alone, and an empty text when there is no cable
    // either.
    if (side.fibre < 1)
        return side.cable;
    return QStringLiteral("%1 T%2 F%3").arg(side.cable).arg(side.tube).arg(side.fibre);
}
