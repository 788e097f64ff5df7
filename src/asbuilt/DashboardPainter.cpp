/*
 * Draws the job's figures as stacked sections: a bar per closure, a bar per day, then a table per
 * technician and per splicer. One routine, Paint, serves for measuring and for drawing:
 * DashboardHeight runs it without a painter and takes the height reached, PaintDashboard runs it
 * with one. TLayout holds the shared state, a running y that each row moves down by a multiple of
 * the line height whether or not it draws. Both runs therefore give the same height as long as
 * they get the same figures and line height.
 */
#include "DashboardPainter.h"

#include "SpliceMatrix.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

const QColor kText(0x20, 0x20, 0x20);
const QColor kFrame(0x80, 0x80, 0x80);
const QColor kBar(0x4A, 0x7E, 0xBB);

// A missing value shows as "-", so it can't be taken for a measured 0.000.
QString Db(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'f', 3) : QStringLiteral("-");
}

// Takes a share of 1, not a percentage: 0.125 gives "12.5 %".
QString Percent(double share)
{
    return QString::number(share * 100, 'f', 1) + QStringLiteral(" %");
}

// Lays out and draws in one pass; without a painter it only measures.
class TLayout
{
public:
    // Of the area, the left, right, width and top are used but not the height, so the caller has
    // to size the area beforehand. The painter may be null; every use of it has to stay behind
    // m_draw.
    TLayout(QPainter *painter, const QRectF &area, double line)
        : m_p(painter), m_area(area), m_draw(painter != nullptr), m_line(line), m_y(area.top())
    {
    }
    double Y() const { return m_y; }
    double Line() const { return m_line; }

    void Heading(const QString &text)
    {
        // A heading takes 1.9 lines in all, 0.6 of them as space above: 38 units at a line of 20.
        // Both steps stand outside the drawing branch, or measuring would come out short.
        m_y += m_line * 0.6;
        if (m_draw) {
            QFont bold = m_p->font();
            bold.setBold(true);
            // Saved and restored so that the bold font doesn't carry over into the rows below.
            m_p->save();
            m_p->setFont(bold);
            m_p->setPen(kText);
            m_p->drawText(QRectF(m_area.left(), m_y, m_area.width(), m_line), Qt::AlignLeft | Qt::AlignVCenter, text);
            m_p->restore();
        }
        m_y += m_line * 1.3;
    }

    // A row: a name, a bar of parts (value and colour) scaled to `most`,
    // and the text after it.
    void BarRow(const QString &name, const QList<QPair<qint64, QColor>> &parts, qint64 most, const QString &text,
                double nameWidth, double barWidth)
    {
        if (m_draw) {
            m_p->setPen(kText);
            // Elided in the middle, so names that differ only at their end stay distinguishable.
            // The half line taken off the width is the gap before the bar.
            m_p->drawText(QRectF(m_area.left(), m_y, nameWidth - m_line / 2, m_line), Qt::AlignRight | Qt::AlignVCenter,
                         m_p->fontMetrics().elidedText(name, Qt::ElideMiddle, int(nameWidth - m_line / 2)));
            const QRectF bar(m_area.left() + nameWidth, m_y + m_line * 0.15, barWidth, m_line * 0.7);
            double x = bar.left();
            for (const auto &[value, colour] : parts) {
                // With a bar width of 300 and a most of 12, a value of 6 is 150 wide. Each part
                // starts where the one before ended; a most of 0 gives no width instead of a
                // division by zero.
                const double w = most > 0 ? barWidth * double(value) / double(most) : 0;
                m_p->fillRect(QRectF(x, bar.top(), w, bar.height()), colour);
                x += w;
            }
            m_p->setPen(kFrame);
            m_p->setBrush(Qt::NoBrush);
            // The frame surrounds the filled length, not the whole bar width, and is left out when
            // nothing was filled.
            if (most > 0 && x > bar.left())
                m_p->drawRect(QRectF(bar.left(), bar.top(), x - bar.left(), bar.height()));
            m_p->setPen(kText);
            // Placed after the full bar width, not after the filled part, so the texts of all rows
            // start in one column.
            m_p->drawText(QRectF(bar.right() + m_line / 2, m_y, m_area.right() - bar.right() - m_line / 2, m_line),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        m_y += m_line * 1.1;
    }

    // A table row of cells, each right-aligned in its column but the first.
    void TableRow(const QStringList &cells, const QList<double> &widths, bool bold = false)
    {
        if (m_draw) {
            m_p->save();
            if (bold) {
                QFont f = m_p->font();
                f.setBold(true);
                m_p->setFont(f);
            }
            m_p->setPen(kText);
            double x = m_area.left();
            // Stops at the shorter of the two lists, so a cell without a width isn't drawn.
            for (qsizetype i = 0; i < cells.size() && i < widths.size(); ++i) {
                const QRectF cell(x, m_y, widths.at(i) - m_line / 2, m_line);
                // The metrics are read after the bold font is set, so header cells are elided by
                // their bold width.
                m_p->drawText(cell, (i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                             m_p->fontMetrics().elidedText(cells.at(i), Qt::ElideRight, int(cell.width())));
                x += widths.at(i);
            }
            m_p->restore();
        }
        m_y += m_line * 1.1;
    }

    void Note(const QString &text)
    {
        if (m_draw) {
            m_p->setPen(kText);
            m_p->drawText(QRectF(m_area.left(), m_y, m_area.width(), m_line), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        m_y += m_line * 1.1;
    }

private:
    QPainter *m_p;
    QRectF m_area;
    bool m_draw;
    double m_line;
    double m_y;
};

void FiguresTable(TLayout &layout, const QString &heading, const QString &by, const QList<TSpliceFigures> &figures,
                  double width)
{
    layout.Heading(heading);
    if (figures.isEmpty()) {
        layout.Note(QStringLiteral("No splices yet."));
        return;
    }
    const double unit = layout.Line();
    // One width per column, in the order of the cells below; together they make 69 lines. A new
    // column needs an entry here, in the header and in the rows.
    QList<double> widths{unit * 9, unit * 4.5, unit * 5.5, unit * 5.5, unit * 6.5, unit * 5,
                         unit * 5, unit * 6.5, unit * 5.5, unit * 8, unit * 8};
    double used = 0;
    for (double w : widths)
        used += w;
    // Spare width goes to the name column, up to 6 lines more: at a line of 10 the columns use
    // 690, so a width of 720 widens the names from 90 to 120.
    if (width > used)
        widths[0] += std::min(width - used, unit * 6);
    layout.TableRow({by, QStringLiteral("splices"), QStringLiteral("positions"), QStringLiteral("mean dB"),
                     QStringLiteral("median dB"), QStringLiteral("p95 dB"), QStringLiteral("failed"),
                     QStringLiteral("re-spliced"), QStringLiteral("delivered"), QStringLiteral("deliv. mean dB"),
                     QStringLiteral("deliv. p95 dB")},
                    widths, true);
    // Losses of every attempt (workmanship), then of the newest attempts
    // only (what was delivered).
    for (const TSpliceFigures &f : figures)
        layout.TableRow({f.name.isEmpty() ? QStringLiteral("(none)") : f.name, QString::number(f.splices),
                         QString::number(f.positions), Db(f.meanLossDb), Db(f.medianLossDb), Db(f.p95LossDb),
                         Percent(f.failRate), Percent(f.respliceRate), QString::number(f.delivered),
                         Db(f.deliveredMeanLossDb), Db(f.deliveredP95LossDb)},
                        widths);
}

double Paint(QPainter *painter, const QRectF &area, double line, const TDashboardFigures &figures)
{
    TLayout layout(painter, area, line);
    const double unit = layout.Line();
    const double nameWidth = unit * 7;
    // Keeps 22 lines free for the text beside the bar and holds the bar between 6 and 30 lines. At
    // a line of 10, a width of 600 leaves 310, cut to 300; a width of 300 leaves 10, raised to 60.
    const double barWidth = std::max(unit * 6, std::min(area.width() - nameWidth - unit * 22, unit * 30));

    // Each closure's bar is its own positions to splice, so a closure of 12
    // and one of 288 read alike when both are half done: the share done,
    // not the count, is what the bars compare.
    layout.Heading(QStringLiteral("Closures: share of the positions to splice done"));
    if (figures.progress.isEmpty())
        layout.Note(QStringLiteral("The job has no positions yet."));
    for (const TClosureProgress &p : figures.progress) {
        // Never below zero, as a negative part would draw backwards over the others. Planned 12
        // with 9 done and 2 failed leaves 1.
        const qint64 rest = std::max<qint64>(0, p.planned - p.done - p.fails - p.unknown);
        QString text = QStringLiteral("%1 done (%2 of %3)").arg(Percent(ClosureShareDone(p))).arg(p.done).arg(p.planned);
        if (p.fails > 0)
            text += QStringLiteral(", %1 to redo").arg(p.fails);
        if (p.unknown > 0)
            text += QStringLiteral(", %1 unknown").arg(p.unknown);
        // Scaled to the larger of the plan and the counted parts, so the bar can't outgrow its
        // width: planned 10 with 8 done, 3 failed and 1 unknown is scaled to 12, with a rest of 0.
        layout.BarRow(p.closure,
                      {{p.done, QColor(StatusColour(PositionStatus::Pass)).darker(130)},
                       {p.fails, QColor(StatusColour(PositionStatus::Fail)).darker(115)},
                       {p.unknown, QColor(StatusColour(PositionStatus::Unknown)).darker(115)},
                       {rest, QColor(StatusColour(PositionStatus::Planned))}},
                      std::max(p.planned, p.done + p.fails + p.unknown), text, nameWidth, barWidth);
    }

    // Days, unlike closures, share one scale, so the busiest has to be found before the first bar
    // is drawn: beside a day of 40 splices, one of 10 fills a quarter.
    qint64 most = 0;
    layout.Heading(QStringLiteral("Splices per day"));
    for (const TSpliceFigures &d : figures.byDay)
        most = std::max(most, d.splices);
    if (figures.byDay.isEmpty())
        layout.Note(QStringLiteral("No splices yet."));
    for (const TSpliceFigures &d : figures.byDay)
        layout.BarRow(d.name, {{d.splices, kBar}}, most,
                      QStringLiteral("%1 splices, %2 failed").arg(d.splices).arg(Percent(d.failRate)), nameWidth,
                      barWidth);

    FiguresTable(layout, QStringLiteral("Per technician"), QStringLiteral("technician"), figures.byTechnician,
                 area.width());
    FiguresTable(layout, QStringLiteral("Per splicer"), QStringLiteral("splicer"), figures.bySplicer, area.width());
    // Relative to the area's top, with one line of margin below the last row.
    return layout.Y() - area.top() + unit;
}

} // namespace

// The cast keeps the division from being an integer one: 9 of 12 gives 0.75. More done than
// planned still counts as 1.
double ClosureShareDone(const TClosureProgress &progress)
{
    return progress.planned > 0 ? std::min(1.0, double(progress.done) / double(progress.planned)) : 0.0;
}

// The metrics must be those of the font and device used for painting, since the line height sets
// every step. The rectangle's zero height doesn't matter, as the layout doesn't read it.
double DashboardHeight(const QFontMetricsF &metrics, double width, const TDashboardFigures &figures)
{
    return Paint(nullptr, QRectF(0, 0, width, 0), metrics.height(), figures);
}

void PaintDashboard(QPainter &painter, const QRectF &area, const TDashboardFigures &figures)
{
    // The rows change pen and brush without restoring them; this pair hands the painter back as it
    // came.
    painter.save();
    Paint(&painter, area, QFontMetricsF(painter.font(), painter.device()).height(), figures);
    painter.restore();
}
