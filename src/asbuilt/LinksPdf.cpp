/*
 * Turns the job's link report into a flat list of table rows and paints them as a paged table. The
 * page object makes titles and rows once, fits font and column widths to the page, and then runs
 * the same layout twice: a dry pass that finds the number of pages, and a second that paints. Both
 * passes must move the vertical position by the same steps, or the page count in the footers no
 * longer matches the pages. What is painted is therefore guarded by one flag, while all measuring
 * and page breaking runs either way.
 */
#include "LinksPdf.h"

#include "AppError.h"
#include "AsBuiltPdf.h"
#include "AsBuiltPdfFile.h"
#include "PackageExceptions.h"
#include "SpliceJudgement.h"
#include "SpliceReport.h"
#include "UAddrDef.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

namespace {

const QColor kFailRow = QColor::fromRgb(kFailRowRgb);
const QColor kFailText = QColor::fromRgb(kFailTextRgb);
const QColor kStripe(0xF4, 0xF4, 0xF4);
const QColor kHeaderFill(0xE0, 0xE0, 0xE0);
const QColor kLinkFill(0xEA, 0xF0, 0xF8);

QFont Font(double points, bool bold = false)
{
    return AsBuiltPdfFont(points, bold);
}

// The C locale keeps the text the same on each machine: 1234.4 gives "1234 m", without a group
// separator.
QString Metres(double metres)
{
    return QLocale::c().toString(metres, 'f', 0) + QStringLiteral(" m");
}

// A row of the table: a splice, or a link's loss end to end from one end.
struct TRow
{
    // One cell per title, in the titles' order; the painting reads them by index.
    QStringList cells;
    bool fail = false;
    bool total = false;
};

// The fixed columns. Those with an index above Distance hold one wavelength each, and sizeColumns
// relies on that to tell them apart.
enum Column { Fibre, Closure, Position, Distance, ColumnCount };

QStringList Titles(const TLinkReport &report)
{
    QStringList titles{QStringLiteral("Fibre"), QStringLiteral("Splice / end to end"), QStringLiteral("Position"),
                       QStringLiteral("From A / length")};
    // Rows walks the same list in the same order, which is what puts each figure under its own
    // wavelength.
    for (int nm : report.wavelengths)
        titles << QStringLiteral("%1 nm: A>B / B>A = avg, or total of budget (dB)").arg(nm);
    return titles;
}

// For each link, first its splices and then up to two rows for the loss end to end. The rows own
// their text, so that measuring and both layout passes work from the same strings.
QList<TRow> Rows(const TLinkReport &report)
{
    QList<TRow> rows;
    for (const TLink &link : report.links) {
        for (const TLinkSplice &splice : link.splices) {
            TRow row;
            row.cells << link.Name() << splice.position.closure
                      << QStringLiteral("tray %1 slot %2").arg(splice.position.tray).arg(splice.position.slot)
                      << (splice.distanceM ? Metres(*splice.distanceM) : QStringLiteral("not known"));
            for (int nm : report.wavelengths) {
                // Null where the splice has no figure at this wavelength: the cell shows "-" and
                // does not make the row fail. One failing wavelength is enough to mark the whole
                // row.
                const TPositionOtdr *figure = FindSpliceFigure(splice, nm);
                row.cells << (figure ? OtdrCellText(*figure) : QStringLiteral("-"));
                row.fail = row.fail || (figure && figure->Failed());
            }
            rows.append(row);
        }
        for (TTraceDirection direction : {TTraceDirection::AToB, TTraceDirection::BToA}) {
            TRow row;
            row.total = true;
            std::optional<double> length;
            // Collected apart from the row, because the length stands to the left of these cells
            // but is known only after all wavelengths were looked at.
            QStringList cells;
            for (int nm : report.wavelengths) {
                const TLinkEnd *end = FindLinkEnd(link, direction, nm);
                cells << LinkEndCellText(end);
                if (end) {
                    // The traces of one end may differ a little in length; the longest is shown.
                    // With 4998.6 at one wavelength and 5001.2 at another the row says "5001 m".
                    length = length ? std::max(*length, end->lengthM) : end->lengthM;
                    // A missing budget or a missing total is not a failure, so neither tints the
                    // row.
                    row.fail = row.fail || end->verdict == TLinkVerdict::Fail;
                }
            }
            if (!length)
                continue; // no trace from that end
            row.cells << link.Name() << QStringLiteral("End to end, %1").arg(DirectionText(direction))
                      << Counted(link.splices.size(), "splice", "splices") << Metres(*length);
            row.cells += cells;
            rows.append(row);
        }
    }
    return rows;
}

// Works for one painting of one job. It keeps references to the painter, the device and the job,
// so all three must outlive it.
class TLinksPages
{
public:
    // The members are set in the order of their declaration: the page rectangle needs the
    // resolution, and sizeColumns needs the page, the titles and the rows, so it runs last. The
    // device must have its page layout by now.
    TLinksPages(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job)
        : m_painter(painter), m_device(device), m_job(job), m_dpi(device.logicalDpiX()),
          m_page(device.pageLayout().paintRectPixels(m_dpi)), m_titles(Titles(job.links)), m_rows(Rows(job.links))
    {
        sizeColumns();
    }

    void Paint()
    {
        // The dry pass. It leaves the painter and the device alone and ends with m_pageNumber at
        // the last page, which is the count that the footers of the second pass show.
        m_drawing = false;
        layOut();
        m_pageCount = m_pageNumber;
        m_drawing = true;
        layOut();
    }

private:
    // Millimetres to device pixels, at 25.4 mm to the inch: 0.8 mm at 1200 dpi is about 38 pixels.
    double Mm(double mm) const { return mm / 25.4 * m_dpi; }
    double pad() const { return Mm(0.8); }
    // A draft's line stands above the footer of every page.
    double footHeight() const { return AsBuiltPdfFootHeight(m_job.draft, m_device); }
    // The lowest position that content may reach; m_y counts from 0 at the top of the paintable
    // area.
    double bottom() const { return m_page.height() - footHeight(); }
    // Depends on m_points, so it is right only once sizeColumns has settled the font.
    double rowHeight() const { return QFontMetricsF(Font(m_points), &m_device).height() * 1.5; }

    // Each column as wide as its longest text; the table's font made smaller
    // until they all fit across the page, then the room left shared out.
    void sizeColumns()
    {
        // Steps of half a point from 7 down to 4, so at most seven tries. The floor ends the loop
        // even when the table is still too wide.
        for (m_points = 7.0;; m_points -= 0.5) {
            const QFontMetricsF plain(Font(m_points), &m_device), bold(Font(m_points, true), &m_device);
            m_widths = QList<double>(m_titles.size(), 0.0);
            for (int c = 0; c < m_titles.size(); ++c) {
                // A header may take two lines: half its width will do.
                m_widths[c] = bold.horizontalAdvance(m_titles.at(c)) / (c > Distance ? 2 : 1);
                // Cells are measured in bold, since failing rows and end to end rows are drawn in
                // it.
                for (const TRow &row : m_rows)
                    m_widths[c] = std::max(m_widths[c], bold.horizontalAdvance(row.cells.value(c)));
                // The drawing takes off two pads, one on either side; the third is spare room.
                m_widths[c] += pad() * 3;
            }
            double all = 0;
            for (double w : m_widths)
                all += w;
            if (all <= m_page.width() || m_points <= 4.0) {
                // Makes the widths add up to the page's width, so that the last column ends where
                // the bands behind the rows do. Columns of 800 on a page of 1000 are each widened
                // by 1.25.
                const double scale = m_page.width() / all;
                for (double &w : m_widths)
                    w *= scale;
                return;
            }
        }
    }

    void layOut()
    {
        // Both passes must start from the same state, or their page breaks would differ.
        m_pageNumber = 1;
        m_y = 0;
        titleBlock();
        if (m_job.links.links.isEmpty())
            line(QStringLiteral("No traced fibres: no OTDR trace of the job is tied to a cable, fibre and direction."),
                 Font(9));
        else
            table();
        // Closes the last page; the pages before it got their footer from newPage.
        footer();
    }

    // The footer comes first, as it belongs to the page being left and shows its number. The dry
    // pass counts the page but must not ask the device for one.
    void newPage()
    {
        footer();
        if (m_drawing && !m_device.newPage())
            throw EAppError(QStringLiteral("Cannot start page %1 of the link report").arg(m_pageNumber + 1));
        ++m_pageNumber;
        m_y = 0;
        line(QStringLiteral("Link report - job %1 (continued)").arg(m_job.definition.name), Font(7));
    }

    // To be called before a block is drawn, with its full height: a block that does not fit moves
    // to the next page whole. Afterwards m_y may have changed, so callers must read it after this
    // call.
    void need(double height)
    {
        if (m_y + height > bottom())
            newPage();
    }

    void line(const QString &text, const QFont &font, const QColor &colour = Qt::black)
    {
        const QFontMetricsF metrics(font, &m_device);
        const double height = metrics.height() * 1.25;
        // Long lines wrap rather than run off the page.
        const QRectF box = metrics.boundingRect(QRectF(0, 0, m_page.width(), 1e6), Qt::TextWordWrap, text);
        // A quarter of a line is left as spacing. With a line height of 10, one line takes 12.5
        // and three wrapped lines take 32.5.
        const double total = std::max(height, box.height() + metrics.height() * 0.25);
        need(total);
        if (m_drawing) {
            m_painter.setFont(font);
            m_painter.setPen(colour);
            m_painter.drawText(QRectF(0, m_y, m_page.width(), total), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                               text);
        }
        // Advances in the dry pass too; the page breaks depend on it.
        m_y += total;
    }

    void titleBlock()
    {
        line(QStringLiteral("Link report - job %1").arg(m_job.definition.name), Font(16, true));
        m_y += Mm(1);
        const TLinkReport &report = m_job.links;
        QList<QPair<QString, QString>> fields{
            {QStringLiteral("Job"), m_job.definition.name},
            {QStringLiteral("Link budget"), report.budget.Text()},
            {QStringLiteral("OTDR limit"),
             report.limitDb ? QStringLiteral("%1 dB two-way average per splice").arg(*report.limitDb)
                            : QStringLiteral("none set")},
            {QStringLiteral("Links"), report.SummaryText()},
            {QStringLiteral("Printed"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))}};
        // Without an archive there is nothing to name, so the field is left out.
        if (!m_job.archive.isEmpty())
            fields << QPair<QString, QString>{QStringLiteral("Read from"), AsBuiltReadFromText(m_job)};
        fields << QPair<QString, QString>{
            QStringLiteral("How to read"),
            QStringLiteral("each splice: loss from A to B / from B to A = two-way average, then its verdict; end to "
                           "end: the loss the trace from that end measured over the whole fibre, of the budget for "
                           "its length and splices, then pass or fail")};
        const QFont label = Font(9, true), value = Font(9);
        const QFontMetricsF metrics(value, &m_device);
        for (const auto &[name, text] : fields) {
            // Labels get the left 35 mm and the value wraps in the rest. Only the value sets the
            // height, so a label has to fit on one line.
            const QRectF box = metrics.boundingRect(QRectF(0, 0, m_page.width() - Mm(35), 1e6), Qt::TextWordWrap, text);
            const double height = std::max(metrics.height() * 1.25, box.height() + metrics.height() * 0.25);
            need(height);
            if (m_drawing) {
                // Set again for each field, because need() may have started a page, whose heading
                // and footer use other fonts and colours.
                m_painter.setPen(Qt::black);
                m_painter.setFont(label);
                m_painter.drawText(QRectF(0, m_y, Mm(35), height), Qt::AlignLeft | Qt::AlignTop, name + u':');
                m_painter.setFont(value);
                m_painter.drawText(QRectF(Mm(35), m_y, m_page.width() - Mm(35), height),
                                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
            }
            m_y += height;
        }
        m_y += Mm(3);
    }

    // One title that is too wide for its column makes the header two lines high for all. It comes
    // to 1.6 line heights, or 2.6 with two lines.
    double headerHeight() const
    {
        const QFontMetricsF metrics(Font(m_points, true), &m_device);
        double lines = 1;
        for (int c = 0; c < m_titles.size(); ++c)
            if (metrics.horizontalAdvance(m_titles.at(c)) > m_widths.at(c) - pad() * 2)
                lines = 2;
        return metrics.height() * (lines + 0.6);
    }

    void tableHeader()
    {
        const double height = headerHeight();
        if (m_drawing) {
            m_painter.fillRect(QRectF(0, m_y, m_page.width(), height), kHeaderFill);
            m_painter.setPen(Qt::black);
            m_painter.setFont(Font(m_points, true));
            double x = 0;
            for (int c = 0; c < m_titles.size(); ++c) {
                m_painter.drawText(QRectF(x + pad(), m_y, m_widths.at(c) - pad() * 2, height),
                                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_titles.at(c));
                x += m_widths.at(c);
            }
        }
        m_y += height;
    }

    void table()
    {
        // Keeps the header from standing alone at the foot of a page: there must be room for it
        // and two rows.
        need(headerHeight() + rowHeight() * 2);
        tableHeader();
        int onPage = 0;
        for (const TRow &r : m_rows) {
            // Tested here and not through need(), since a new page must also repeat the header and
            // restart the stripes.
            if (m_y + rowHeight() > bottom()) {
                newPage();
                tableHeader();
                onPage = 0;
            }
            if (m_drawing)
                row(r, onPage);
            m_y += rowHeight();
            ++onPage;
        }
    }

    // Paints at m_y without moving it; table() advances in both passes. A failing row's tint goes
    // before that of an end to end row, and stripes are left for the plain splices.
    void row(const TRow &r, int onPage)
    {
        const QRectF band(0, m_y, m_page.width(), rowHeight());
        if (r.fail)
            m_painter.fillRect(band, kFailRow);
        else if (r.total)
            m_painter.fillRect(band, kLinkFill);
        else if (onPage % 2 == 1)
            m_painter.fillRect(band, kStripe);
        m_painter.setFont(Font(m_points, r.fail || r.total));
        m_painter.setPen(r.fail ? kFailText : Qt::black);
        double x = 0;
        for (int c = 0; c < m_titles.size(); ++c) {
            // No word wrap here: a row is one line high, which is why sizeColumns fits the columns
            // to the longest cell.
            m_painter.drawText(QRectF(x + pad(), m_y, m_widths.at(c) - pad() * 2, rowHeight()),
                               Qt::AlignLeft | Qt::AlignVCenter, r.cells.value(c));
            x += m_widths.at(c);
        }
    }

    // Paints in the second pass only, when m_pageCount holds the true count.
    void footer()
    {
        if (m_drawing)
            PaintAsBuiltPdfFoot(m_painter, m_device, m_page, m_job.draft,
                                QStringLiteral("Job %1, link report").arg(m_job.definition.name), m_pageNumber, m_pageCount);
    }

    QPainter &m_painter;
    QPagedPaintDevice &m_device;
    const TAsBuiltJob &m_job;
    // Declared before m_page, whose initialiser uses it.
    const int m_dpi;
    const QRect m_page;
    const QStringList m_titles;
    const QList<TRow> m_rows;
    QList<double> m_widths;
    double m_points = 7;
    // False while pages are being counted; code that touches the painter or starts a page on the
    // device must check it.
    bool m_drawing = false;
    double m_y = 0;
    int m_pageNumber = 1;
    // Holds the true count from the end of the dry pass on.
    int m_pageCount = 1;
};

} // namespace

void PaintLinksReport(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job)
{
    TLinksPages(painter, device, job).Paint();
}

void WriteLinksPdf(const QString &path, const TAsBuiltJob &job)
{
    WriteAsBuiltPdfFile(path, AsBuiltPageLayout(), QStringLiteral("Link report - job %1").arg(job.definition.name),
                        [&](QPainter &painter, QPagedPaintDevice &device) { PaintLinksReport(painter, device, job); });
}
