/*
 * Builds the table rows of a job's positions from three kept inputs: all the states, a closure and
 * a filter. A change to one of them makes refilter rebuild the shown rows and their texts. OTDR
 * figures are kept apart, by position, and looked up when a cell asks, so new figures change the
 * columns but not the rows. Columns up to kWhyColumn come from the state, the later ones from the
 * figures, one per wavelength.
 */
#include "JobStatusModel.h"

#include "JobStatusReport.h"
#include "SpliceJudgement.h"

#include <QColor>
#include <QDateTime>
#include <QFont>

void TJobStatusModel::SetStates(const QList<TPositionState> &states)
{
    m_states = states;
    refilter();
}

// The wavelengths decide columnCount, so they change inside the same reset as the figures.
void TJobStatusModel::SetOtdr(const QHash<TJobPosition, QList<TPositionOtdr>> &figures)
{
    beginResetModel();
    m_otdr = figures;
    m_wavelengths = OtdrWavelengths(figures);
    endResetModel();
}

// The pointer leads into m_otdr, so it must not be kept past the next SetOtdr.
const TPositionOtdr *TJobStatusModel::Otdr(const TJobPosition &position, int wavelengthNm) const
{
    const auto figures = m_otdr.constFind(position);
    if (figures == m_otdr.constEnd())
        return nullptr;
    for (const TPositionOtdr &f : *figures)
        if (f.wavelengthNm == wavelengthNm)
            return &f;
    return nullptr;
}

// With wavelengths 1310 and 1550, 1550 has index 1 and so column 14 + 1 + 1 = 16. data and
// headerData reverse this: 16 - 14 - 1 = 1.
int TJobStatusModel::OtdrColumn(int wavelengthNm) const
{
    const qsizetype i = m_wavelengths.indexOf(wavelengthNm);
    return i < 0 ? -1 : kWhyColumn + 1 + int(i);
}

void TJobStatusModel::SetClosure(const QString &closure)
{
    m_closure = closure;
    refilter();
}

void TJobStatusModel::SetFilter(StatusFilter filter)
{
    m_filter = filter;
    refilter();
}

// m_shown and m_fields are filled in step: data uses one row number for both. The reset drops a
// view's selection, even if the same rows come back.
void TJobStatusModel::refilter()
{
    beginResetModel();
    m_shown.clear();
    m_fields.clear();
    for (const TPositionState &state : m_states) {
        if ((!m_closure.isEmpty() && state.position.closure != m_closure) || !StatusFilterMatches(m_filter, state.status))
            continue;
        m_shown.append(state);
        m_fields.append(JobStatusFields(state));
    }
    endResetModel();
}

int TJobStatusModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int TJobStatusModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kWhyColumn + 1 + int(m_wavelengths.size());
}

QVariant TJobStatusModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const TPositionState &state = m_shown.at(index.row());
    // Leaves before the row's own roles, so a failing row's red background covers columns 0 to 14
    // only.
    if (index.column() > kWhyColumn)
        return otdrData(state.position, m_wavelengths.value(index.column() - kWhyColumn - 1), role);
    const TAttempt *newest = state.Newest();
    const bool failing = state.status == PositionStatus::Fail;
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == kWhyColumn)
            return newest && (failing || state.status == PositionStatus::Unknown) ? JudgementReason(newest->judgement)
                                                                                  : QString();
        return m_fields.at(index.row()).value(index.column());
    case Qt::ToolTipRole: {
        // A position without attempts has nobody to name, so no tip.
        if (!newest)
            return {};
        // Who placed it, where and when; and the earlier attempts, kept:
        // what was spliced there before.
        const TPlacement &placed = newest->placement;
        // One arg call with three texts replaces in a single pass: a "%2" within a technician's
        // name stays as it is. The time is shown in local time.
        QString tip = QStringLiteral("Placed by %1 on %2, %3")
                          .arg(placed.technician, placed.pc,
                               QDateTime::fromMSecsSinceEpoch(placed.atMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        if (!newest->archived)
            tip += QStringLiteral("\nThe record is not in the archive: it cannot be judged.");
        if (state.attempts.size() > 1) {
            tip += QStringLiteral("\nEarlier attempts:");
            // Starts at 1 because the attempts are read as newest first, and entry 0 is the one
            // described above.
            for (qsizetype i = 1; i < state.attempts.size(); ++i) {
                const TAttempt &a = state.attempts.at(i);
                tip += QStringLiteral("\n%1  %2  %3").arg(AttemptRecordName(a), AttemptDateTime(a),
                                                         QString::fromLatin1(ResultText(a.judgement.Result)));
            }
        }
        return tip;
    }
    case Qt::BackgroundRole:
        return failing ? QColor(QRgb(kFailRowRgb)) : QVariant();
    case Qt::ForegroundRole:
        return failing && index.column() == 8 ? QColor(QRgb(kFailTextRgb)) : QVariant();
    case Qt::FontRole:
        // The same column as the red text above; change the two together.
        if (failing && index.column() == 8) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

QVariant TJobStatusModel::otdrData(const TJobPosition &position, int wavelengthNm, int role) const
{
    const TPositionOtdr *f = Otdr(position, wavelengthNm);
    if (!f)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return OtdrCellText(*f);
    case Qt::ToolTipRole:
        return OtdrDetailText(*f);
    case Qt::ForegroundRole:
        // Failed is tested first, so a figure both failed and suspect has the fail colour on
        // amber.
        return f->Failed() ? QColor(QRgb(kFailTextRgb)) : f->Suspect() ? QColor(Qt::black) : QVariant();
    case Qt::BackgroundRole: // a suspect figure may fail: amber, over a failing row's red too
        return f->Suspect() ? QColor(QRgb(kSuspectRgb)) : QVariant();
    default:
        return {};
    }
}

QVariant TJobStatusModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section > kWhyColumn)
        return OtdrColumnTitle(m_wavelengths.value(section - kWhyColumn - 1));
    if (section == kWhyColumn)
        return QStringLiteral("Why");
    // value gives an empty title past the last column, hence the check before title[0]. A column
    // named "a_b" is shown as "A b".
    QString title = JobStatusColumns().value(section);
    title.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!title.isEmpty())
        title[0] = title.at(0).toUpper();
    return title;
}
