/*
 * Presents a job's traces as a flat, read-only table. SetTraces stores the traces with the
 * standings worked out from them, and data reads both by the same row number. Tooltip and text
 * colour belong to the whole row, while the text itself is chosen by column and formatted each
 * time a view asks.
 */
#include "JobTracesModel.h"

#include "UAddrDef.h"

#include <QColor>
#include <QDateTime>

// Standings are worked out from the whole list, so after a change to one trace the full list has
// to be set again. There must be one standing per trace, in the same order, as data indexes them
// unchecked.
void TJobTracesModel::SetTraces(const QList<TJobTrace> &traces)
{
    beginResetModel();
    m_traces = traces;
    m_standings = TraceStandings(traces);
    endResetModel();
}

int TJobTracesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_traces.size());
}

int TJobTracesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant TJobTracesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_traces.size())
        return {};
    const TJobTrace &t = m_traces.at(index.row());
    if (role == Qt::ToolTipRole) {
        QString tip = QStringLiteral("Imported by %1 on %2, %3")
                          .arg(t.importedBy, t.importedPc,
                               QDateTime::fromMSecsSinceEpoch(t.importedAtMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        // The fourth place takes ": " and the reason together, so a retirement without a reason
        // ends at the time with no stray colon.
        if (t.retired)
            tip += QStringLiteral("\nRetired by %1 on %2, %3%4")
                       .arg(t.retired->by, t.retired->pc,
                            QDateTime::fromMSecsSinceEpoch(t.retired->atMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                            t.retired->reason.isEmpty() ? QString() : QStringLiteral(": ") + t.retired->reason);
        return tip;
    }
    if (role == Qt::ForegroundRole && m_standings.at(index.row()).role != TTraceRole::Decides)
        return QColor(Qt::darkGray); // history: kept, not counted
    if (role == Qt::TextAlignmentRole && (index.column() == Wavelength || index.column() == Fibre))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    // Labels are raw bytes from the trace's file; trimming makes one of blanks only count as empty
    // below.
    const auto shown = [](const QByteArray &bytes) { return ShowText(bytes).trimmed(); };
    switch (index.column()) {
    case File:
        return t.fileName;
    case Wavelength:
        return t.wavelengthNm > 0 ? QStringLiteral("%1 nm").arg(t.wavelengthNm) : QString();
    case Cable:
        return t.tie.cable.isEmpty() ? QStringLiteral("-") : t.tie.cable;
    case Fibre:
        return t.tie.fibre > 0 ? QString::number(t.tie.fibre) : QStringLiteral("-");
    case Direction:
        // The direction is optional and must be tested before it is dereferenced; a guessed one is
        // marked so that it is not taken for a stated one.
        if (!t.tie.direction)
            return QStringLiteral("-");
        return t.tie.guessed ? DirectionText(*t.tie.direction) + QStringLiteral(" (guessed)") : DirectionText(*t.tie.direction);
    case TiedBy:
        return t.tiedByHand ? QStringLiteral("hand") : QStringLiteral("file");
    case CableId:
        return shown(t.labels.cableId);
    case FibreId:
        return shown(t.labels.fibreId);
    case Locations: {
        const QString a = shown(t.labels.locationA);
        const QString b = shown(t.labels.locationB);
        // The arrow stays when just one end is named, to show which: "A" with no second location
        // gives "A > ".
        return a.isEmpty() && b.isEmpty() ? QString() : QStringLiteral("%1 > %2").arg(a, b);
    }
    case Measured:
        // Counted in seconds and shown in UTC, unlike the import and retirement times, which are
        // milliseconds shown in local time. Zero or less gives a dash.
        return t.measuredAtS > 0
                   ? QDateTime::fromSecsSinceEpoch(t.measuredAtS, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                   : QStringLiteral("-");
    case Standing:
        return TraceStandingText(m_standings.at(index.row()));
    default:
        return {};
    }
}

QVariant TJobTracesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // In the order of the Column enum: a column added there needs its title at the same place
    // here.
    static const QStringList titles{QStringLiteral("File"),           QStringLiteral("Wavelength"),
                                    QStringLiteral("Cable"),          QStringLiteral("Fibre"),
                                    QStringLiteral("Direction"),      QStringLiteral("Tied by"),
                                    QStringLiteral("Cable id (file)"), QStringLiteral("Fibre id (file)"),
                                    QStringLiteral("Locations (file)"), QStringLiteral("Measured (UTC)"),
                                    QStringLiteral("Standing")};
    return titles.value(section);
}
