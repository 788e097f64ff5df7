/*
 * Finds what keeps a package from being final and puts it into words: the draft line, a list with
 * one line per exception, and the refusal to write a final package. Exceptions come from a
 * position's status and from its OTDR figures, so one position can have several; the draft line
 * counts positions, the list shows each exception. The last two functions measure and paint the
 * draft line on a page.
 */
#include "PackageExceptions.h"

#include "AppError.h"
#include "UAddrDef.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <array>
#include <set>
#include <tuple>

namespace {

// Gives "K1 F7 - K2 F3"; a side whose fibre number is 0 shows its cable alone. An empty pair gives
// an empty text, which later leaves out the brackets.
QString FibresText(const TFibrePair &fibres)
{
    if (fibres.IsEmpty())
        return {};
    const auto side = [](const QString &cable, int fibre) {
        return fibre > 0 ? QStringLiteral("%1 F%2").arg(cable).arg(fibre) : cable;
    };
    return QStringLiteral("%1 - %2").arg(side(fibres.cableA, fibres.fibreA), side(fibres.cableB, fibres.fibreB));
}

// Statuses not listed here are no exception. The two OTDR kinds do not come from a status;
// PackageExceptions adds them from the figures.
std::optional<PackageExceptionKind> KindOfStatus(PositionStatus status)
{
    switch (status) {
    case PositionStatus::Planned:
        return PackageExceptionKind::NotDone;
    case PositionStatus::Fail:
        return PackageExceptionKind::Failing;
    case PositionStatus::Unknown:
        return PackageExceptionKind::Unknown;
    case PositionStatus::Extra:
        return PackageExceptionKind::Extra;
    default:
        return std::nullopt;
    }
}

// Shared by DraftLineHeight and PaintDraftLine, so that the room kept for the line matches the
// text painted in it.
QFont DraftFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(8);
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

QString PackageExceptionKindText(PackageExceptionKind kind)
{
    // In the order of PackageExceptionKind, whose value is the index; a new kind needs its text at
    // the same place.
    static const std::array<const char *, kPackageExceptionKinds> texts{
        "not done", "failing", "unknown", "extra", "OTDR failing", "OTDR suspect"};
    return QString::fromLatin1(texts[static_cast<size_t>(kind)]);
}

QList<TPackageException> PackageExceptions(const QList<TPositionState> &states, const TMatrixOtdr &otdr)
{
    QList<TPackageException> found;
    for (const TPositionState &s : states) {
        const QString fibres = FibresText(s.fibres);
        if (const std::optional<PackageExceptionKind> kind = KindOfStatus(s.status))
            found.append({s.position, *kind, fibres});
        // A position the plan wants no splice at, with nothing placed, has
        // no OTDR figure that matters to the customer either.
        const auto figures = otdr.byPosition.constFind(s.position);
        if (figures == otdr.byPosition.constEnd())
            continue;
        // One exception for each figure that fails or is suspect, on top of the one for the
        // status. A figure that is both is listed as failing only.
        for (const TPositionOtdr &f : *figures) {
            if (f.Failed())
                found.append({s.position, PackageExceptionKind::OtdrFailing, PositionOtdrText(f)});
            else if (f.Suspect())
                found.append({s.position, PackageExceptionKind::OtdrSuspect, PositionOtdrText(f)});
        }
    }
    return found;
}

QString PackageDraftText(const QList<TPackageException> &exceptions)
{
    // Sets, so that a position counts once per kind: failing at two wavelengths gives two
    // exceptions but one position. It still counts under each different kind it has.
    std::array<std::set<std::tuple<QString, int, int>>, kPackageExceptionKinds> positions;
    for (const TPackageException &e : exceptions)
        positions[static_cast<size_t>(e.kind)].insert({e.position.closure, e.position.tray, e.position.slot});
    std::array<qint64, kPackageExceptionKinds> counts{};
    for (size_t k = 0; k < counts.size(); ++k)
        counts[k] = qint64(positions[k].size());
    return PackageDraftText(counts);
}

QString PackageDraftText(const std::array<qint64, kPackageExceptionKinds> &positionsByKind)
{
    QStringList parts;
    for (int k = 0; k < kPackageExceptionKinds; ++k) {
        // Kinds without positions are left out, and with all at zero the text is empty, which
        // stands for a final package. Counts of 12 and 1 for the first two kinds give "Draft: 12
        // positions not done, 1 failing".
        const qint64 n = positionsByKind[static_cast<size_t>(k)];
        if (n == 0)
            continue;
        // The first names what is counted: "12 positions not done, 1 failing".
        parts << (parts.isEmpty() ? QStringLiteral("%1 %2").arg(Counted(n, "position", "positions"),
                                                               PackageExceptionKindText(PackageExceptionKind(k)))
                                  : QStringLiteral("%1 %2").arg(CountText(n), PackageExceptionKindText(PackageExceptionKind(k))));
    }
    return parts.isEmpty() ? QString() : QStringLiteral("Draft: %1").arg(parts.join(QStringLiteral(", ")));
}

QStringList PackageExceptionLines(const QList<TPackageException> &exceptions)
{
    QStringList lines;
    for (const TPackageException &e : exceptions)
        lines << (e.detail.isEmpty() ? QStringLiteral("%1: %2").arg(e.position.Text(), PackageExceptionKindText(e.kind))
                                     : QStringLiteral("%1: %2 (%3)")
                                           .arg(e.position.Text(), PackageExceptionKindText(e.kind), e.detail));
    return lines;
}

// Returns quietly when there are no exceptions and throws otherwise, so it has to run before a
// final package is written.
void CheckPackageFinal(const QString &job, const QList<TPackageException> &exceptions)
{
    if (exceptions.isEmpty())
        return;
    QStringList lines = PackageExceptionLines(exceptions.mid(0, kFinalRefusalListed));
    // Keeps the message short for a large job: were the limit 10, 13 exceptions would give ten
    // lines and "... and 3 more".
    if (exceptions.size() > kFinalRefusalListed)
        lines << QStringLiteral("... and %1 more").arg(CountText(exceptions.size() - kFinalRefusalListed));
    throw EAppError(QStringLiteral("The job %1 is not complete, so no final package was written (%2):\n%3")
                        .arg(job, PackageDraftText(exceptions), lines.join(QLatin1Char('\n'))));
}

// Zero for a final package, so its pages give up no room; otherwise one and a half lines.
double DraftLineHeight(const QString &draft, QPaintDevice &device)
{
    return draft.isEmpty() ? 0 : QFontMetricsF(DraftFont(), &device).height() * 1.5;
}

void PaintDraftLine(QPainter &painter, const QRectF &box, const QString &draft)
{
    if (draft.isEmpty())
        return;
    // The caller's font and pen are put back at the end.
    painter.save();
    painter.setFont(DraftFont());
    painter.setPen(QColor(0xB0, 0x00, 0x00));
    // Measured with the font just set. A line too long for the box loses its end, so the word
    // "Draft" at its start stays.
    const QString shown =
        QFontMetricsF(painter.font(), painter.device()).elidedText(draft, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter.restore();
}
