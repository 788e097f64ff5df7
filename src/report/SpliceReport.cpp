/*
 * Paints a paged report of splices: a title block with summary and histogram, then a table of the
 * filtered and sorted rows. TSpliceReport::Write sets the order: it fetches the summary, lays out
 * the columns, draws the top of the first page and works out the page count, and only then streams
 * the rows, as each footer states the total. The measured widths and heights are shared through
 * members, so layOutTable must run before anything that places table parts. Lengths are in device
 * pixels, with Mm converting from millimetres. Rows are drawn as ForEachRow delivers them, so the
 * whole table is never held here.
 */
#include "SpliceReport.h"

#include "AppError.h"
#include "HistogramPainter.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// The widest rows of a large table decide nothing the first rows do not
// already show; measuring them all would read a big archive twice.
constexpr int kMeasuredRows = 2000;

const QColor kFailRow = QColor::fromRgb(kFailRowRgb);
const QColor kFailText = QColor::fromRgb(kFailTextRgb);
const QColor kStripe(0xF4, 0xF4, 0xF4);
const QColor kHeaderFill(0xE0, 0xE0, 0xE0);

// "LeftFiberCleaveAngle" as "Left Fiber Cleave Angle", so a narrow
// column's header can wrap between words.
QString HeaderText(int column)
{
    // Matches the empty gap between a small letter or digit and a capital, so the replacement only
    // inserts a space and removes nothing. A run of capitals stays together.
    static const QRegularExpression wordStart(QStringLiteral("(?<=[a-z0-9])(?=[A-Z])"));
    return ColumnTitle(column).replace(wordStart, QStringLiteral(" "));
}

QFont Font(double points, bool bold = false)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Serves one report: built, written once and dropped. It keeps references to the device, the
// painter and the input, so all three must outlive it, and the painter must already be active on
// the device.
class TSpliceReport
{
public:
    TSpliceReport(QPagedPaintDevice &device, QPainter &painter, const TReportInput &input)
        : m_writer(device)
        , m_painter(painter)
        , m_input(input)
        , m_dpi(device.logicalDpiX())
        , m_page(device.pageLayout().paintRectPixels(m_dpi))
    {
    }

    void Write()
    {
        const TReportSummary summary = m_input.source.Summary(m_input.filter);
        // The page count rests on this number, so the summary and ForEachRow below must be given
        // the same filter.
        m_rowCount = summary.count;
        // Taken once, so the head and every footer show the same time even if painting runs past a
        // minute.
        m_created = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
        layOutTable();

        // Returns where the table starts, which decides how many rows the first page has left.
        double y = drawFirstPageTop(summary);
        m_firstPageRows = rowsFitting(y);
        m_otherPageRows = rowsFitting(bandHeight());
        m_pageCount = 1;
        // Rounds up to whole pages. With 100 rows, 20 on the first page and 35 on later ones, (80
        // + 34) / 35 is 3, so there are 4 pages.
        if (m_rowCount > m_firstPageRows)
            m_pageCount += (m_rowCount - m_firstPageRows + m_otherPageRows - 1) / m_otherPageRows;

        int pageNumber = 1;
        int onPage = 0;
        y = drawTableHeader(y);
        ForEachRow(m_input.source, m_input.filter, m_input.sort, [&](const TReportRow &row) {
            const int capacity = pageNumber == 1 ? m_firstPageRows : m_otherPageRows;
            // Tested before drawing a row and not after, so a last page that is exactly full is
            // not followed by an empty one.
            if (onPage == capacity) {
                drawFooter(pageNumber);
                // The footer of the page being left has to be drawn before newPage, after which
                // the painter draws on the next one.
                if (!m_writer.newPage())
                    throw EAppError(QStringLiteral("Cannot start page %1").arg(pageNumber + 1));
                ++pageNumber;
                onPage = 0;
                // The running header's height is the table header's top, the same value
                // m_otherPageRows was worked out from.
                y = drawTableHeader(drawRunningHeader());
            }
            drawRow(row, y, onPage);
            y += m_rowHeight;
            ++onPage;
        });
        if (m_rowCount == 0) {
            m_painter.setFont(Font(9));
            m_painter.drawText(QPointF(0, y + m_rowHeight), QStringLiteral("No records."));
        }
        // The loop draws a footer only when it leaves a page, so the last page, or the only one,
        // gets its footer here.
        drawFooter(pageNumber);
    }

private:
    // ---- Layout ----

    void layOutTable()
    {
        // The largest font from which every column's natural width fits
        // the page, down to 5 pt; below that, columns are narrowed and
        // long texts cut short with "...".
        const QList<TReportRow> sample = m_input.source.Rows(m_input.filter, m_input.sort, 0, kMeasuredRows);
        const double available = m_page.width();
        // Tried from large to small, and the first that fits stops the loop. If none does, the
        // fonts and widths of the 5 pt round stay in place for the scaling below.
        for (double points : {7.0, 6.5, 6.0, 5.5, 5.0}) {
            m_tableFont = Font(points);
            m_headerFont = Font(points, true);
            measureColumns(sample);
            if (std::accumulate(m_widths.begin(), m_widths.end(), 0.0) <= available)
                break;
        }
        const double total = std::accumulate(m_widths.begin(), m_widths.end(), 0.0);
        // Columns totalling 800 on a page 1000 wide grow by 1.25; a total of 1250 shrinks by 0.8.
        // Either way they fill the page width exactly.
        const double scale = available / total; // widen to the page, or narrow to fit it
        for (double &width : m_widths)
            width *= scale;
        const QFontMetricsF metrics(m_tableFont, &m_writer);
        m_rowHeight = metrics.height() * 1.35;
        const QFontMetricsF headerMetrics(m_headerFont, &m_writer);
        // Counted after the scaling, because the final widths decide how the titles wrap; the
        // title with the most lines sets the height for all.
        int lines = 1;
        for (int column = 0; column < ReportColumn::Count; ++column) {
            // The box is made far taller than any title, so only the column's width limits the
            // text.
            const QRectF needed = headerMetrics.boundingRect(QRectF(0, 0, m_widths[column] - padding() * 2, 1e6),
                                                             Qt::TextWordWrap, HeaderText(column));
            // The 0.01 keeps a small rounding excess from counting as another line: 2.004 line
            // heights stay 2 lines.
            lines = std::max(lines, static_cast<int>(std::ceil(needed.height() / headerMetrics.height() - 0.01)));
        }
        m_headerHeight = headerMetrics.height() * lines + padding() * 2;
    }

    void measureColumns(const QList<TReportRow> &sample)
    {
        // Metrics are taken against the output device and not the screen, so the widths match what
        // is painted.
        const QFontMetricsF metrics(m_tableFont, &m_writer);
        const QFontMetricsF headerMetrics(m_headerFont, &m_writer);
        m_widths.assign(ReportColumn::Count, 0);
        for (int column = 0; column < ReportColumn::Count; ++column) {
            double width = 0;
            // Only the longest word of a title has to fit, since the header wraps between words.
            for (const QString &word : HeaderText(column).split(QLatin1Char(' ')))
                width = std::max(width, headerMetrics.horizontalAdvance(word));
            for (const TReportRow &row : sample)
                width = std::max(width, metrics.horizontalAdvance(row.ShortText(column)));
            // The cap keeps one long text from taking the page from the other columns; drawRow
            // shortens what does not fit.
            m_widths[column] = std::min(width, Mm(45)) + padding() * 2;
        }
    }

    // At 300 dpi, 25.4 mm comes to 300 pixels.
    double Mm(double mm) const { return mm / 25.4 * m_dpi; }
    double padding() const { return Mm(0.6); }
    // The page foot and the running header above the table on later pages.
    double bandHeight() const { return QFontMetricsF(Font(7), &m_writer).height() * 1.8; }

    int rowsFitting(double top) const
    {
        // What is left between the table's top and the page foot once the table header is drawn.
        // Needs m_headerHeight and m_rowHeight from layOutTable.
        const double room = m_page.height() - bandHeight() - top - m_headerHeight;
        // At least one row per page, so the division in the page count never has a zero divisor
        // and each new page takes a row.
        return std::max(1, static_cast<int>(room / m_rowHeight));
    }

    // ---- Drawing ----

    double drawFirstPageTop(const TReportSummary &summary)
    {
        double y = 0;
        m_painter.setPen(Qt::black);
        m_painter.setFont(Font(16, true));
        const double titleHeight = QFontMetricsF(m_painter.font(), &m_writer).height();
        m_painter.drawText(QRectF(0, y, m_page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("Splice report"));
        y += titleHeight * 1.2;

        m_painter.setFont(Font(9));
        const double line = QFontMetricsF(m_painter.font(), &m_writer).height();
        QStringList head;
        head << m_input.source.Title();
        const QString range = DateRangeText(summary);
        head << QStringLiteral("Dates: %1").arg(range.isEmpty() ? QStringLiteral("none known") : range);
        head << QStringLiteral("Filter: %1").arg(FilterText(m_input.filter));
        head << QStringLiteral("Created: %1").arg(m_created);
        for (const QString &text : head) {
            m_painter.drawText(QRectF(0, y, m_page.width(), line), Qt::AlignLeft | Qt::AlignVCenter, text);
            y += line;
        }
        y += line * 0.6;

        // Summary on the left, histogram on the right, side by side.
        const double blockTop = y;
        // A fixed height, so the table starts at the same distance below the block however many
        // lines the summary has.
        const double blockHeight = Mm(58);
        const double summaryWidth = m_page.width() * 0.42;
        double summaryY = blockTop;
        m_painter.setFont(Font(9, true));
        m_painter.drawText(QRectF(0, summaryY, summaryWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("Summary"));
        summaryY += line * 1.3;
        m_painter.setFont(Font(9));
        for (const QString &text : SummaryLines(summary)) {
            const QRectF box(0, summaryY, summaryWidth - Mm(4), blockTop + blockHeight - summaryY);
            QRectF used;
            // The painter reports the area the wrapped text took, so the next line starts below it
            // whether the text needed one row or three.
            m_painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text, &used);
            summaryY += used.height() + line * 0.3;
        }
        m_painter.setFont(Font(8));
        PaintHistogram(m_painter, QRectF(summaryWidth, blockTop, m_page.width() - summaryWidth, blockHeight),
                       HistogramOf(m_input.source, m_input.filter, summary));
        return blockTop + blockHeight + line;
    }

    double drawRunningHeader()
    {
        m_painter.setPen(Qt::black);
        m_painter.setFont(Font(7));
        const double height = bandHeight();
        m_painter.drawText(QRectF(0, 0, m_page.width(), height / 1.8), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("Splice report - %1").arg(m_input.source.Title()));
        return height;
    }

    double drawTableHeader(double y)
    {
        m_painter.setFont(m_headerFont);
        double x = 0;
        m_painter.fillRect(QRectF(0, y, m_page.width(), m_headerHeight), kHeaderFill);
        m_painter.setPen(Qt::black);
        for (int column = 0; column < ReportColumn::Count; ++column) {
            // Uses the same widths and padding as drawRow, which keeps the titles over their
            // columns.
            const QRectF cell(x + padding(), y + padding(), m_widths[column] - padding() * 2,
                              m_headerHeight - padding() * 2);
            // Aligned to the bottom, so short titles sit just above the rule when others wrap to
            // more lines.
            m_painter.drawText(cell, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, HeaderText(column));
            x += m_widths[column];
        }
        m_painter.setPen(QPen(Qt::black, Mm(0.2)));
        m_painter.drawLine(QPointF(0, y + m_headerHeight), QPointF(m_page.width(), y + m_headerHeight));
        // The first row's top, which Write carries on from.
        return y + m_headerHeight;
    }

    void drawRow(const TReportRow &row, double y, int onPage)
    {
        const bool fail = row.Result() == SpliceResult::Fail;
        // The background goes first, since later drawing covers earlier. A failing row keeps its
        // own colour in place of a stripe, and counting by onPage makes the stripes start afresh
        // on each page.
        if (fail)
            m_painter.fillRect(QRectF(0, y, m_page.width(), m_rowHeight), kFailRow);
        else if (onPage % 2 == 1)
            m_painter.fillRect(QRectF(0, y, m_page.width(), m_rowHeight), kStripe);
        const QFontMetricsF metrics(m_tableFont, &m_writer);
        double x = 0;
        for (int column = 0; column < ReportColumn::Count; ++column) {
            const bool result = column == ReportColumn::Result;
            QFont font = m_tableFont;
            // Set for every cell, so that the bold and the colour of a failing Result do not carry
            // over to the next column.
            font.setBold(result && fail);
            m_painter.setFont(font);
            m_painter.setPen(result && fail ? kFailText : Qt::black);
            const double width = m_widths[column] - padding() * 2;
            // Needed for columns that were capped or narrowed, and for rows past the measured
            // sample, which may be wider than their column.
            const QString text = metrics.elidedText(row.ShortText(column), Qt::ElideRight, width);
            // Judged by the cell's own bytes and not the shortened text. The optional is tested
            // for holding a number, so a 0 is aligned right as well, while "0.04dB" stays left.
            const bool number = ReportColumn::IsParam(column) && ParseReportNumber(row.CellView(column));
            m_painter.drawText(QRectF(x + padding(), y, width, m_rowHeight),
                               (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
            x += m_widths[column];
        }
    }

    void drawFooter(int pageNumber)
    {
        m_painter.setPen(Qt::black);
        m_painter.setFont(Font(7));
        // Lies at the very bottom of the space rowsFitting keeps free, leaving a gap under the
        // last row. Both texts share this rectangle, one at each end.
        const QRectF foot(0, m_page.height() - bandHeight() / 1.8, m_page.width(), bandHeight() / 1.8);
        m_painter.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Splice report, created %1").arg(m_created));
        m_painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                           QStringLiteral("Page %1 of %2").arg(pageNumber).arg(m_pageCount));
    }

    QPagedPaintDevice &m_writer;
    QPainter &m_painter;
    const TReportInput &m_input;
    // Must stay declared before m_page, whose initialiser uses it; members are initialised in the
    // order of declaration.
    const int m_dpi;
    // The printable area inside the margins. Only its width and height are used, with positions
    // counted from the painter's origin.
    const QRect m_page;
    QString m_created;
    int m_rowCount = 0;
    QFont m_tableFont;
    QFont m_headerFont;
    // One width per column in pixels, with the padding on both sides included, so drawing
    // subtracts the padding twice.
    std::vector<double> m_widths;
    double m_rowHeight = 0;
    double m_headerHeight = 0;
    int m_firstPageRows = 1;
    int m_otherPageRows = 1;
    // Final before the first footer is drawn; changing it later would leave earlier pages with
    // another total.
    int m_pageCount = 1;
};

} // namespace

// The layout has to be set on the device before painting, because TSpliceReport reads the page
// size once, when it is built.
QPageLayout SpliceReportPageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

// Neither begins nor ends the painter; that is left to the caller, also when an EAppError from a
// failed page break passes through.
void PaintSpliceReport(QPainter &painter, QPagedPaintDevice &device, const TReportInput &input)
{
    TSpliceReport(device, painter, input).Write();
}
