/*
 * Lays the cover out as a run of blocks down A4 pages, writes it to a PDF, and makes the cover's
 * lines for the package's text file. The blocks share a cursor, m_y, which each one moves down by
 * its own height; a block that does not fit above the foot closes the page and starts another. The
 * same layout code runs twice, first without drawing to learn the number of pages, then drawing.
 * Both passes must therefore measure alike: whatever changes m_y or the page number has to do so
 * whether or not it draws.
 */
#include "AsBuiltCover.h"

#include "AppError.h"
#include "AsBuiltPdfFile.h"
#include "JobStatistics.h"
#include "PackageAcceptance.h"
#include "UAddrDef.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <functional>

namespace {

const QColor kDraftColour(0xB0, 0x00, 0x00);
const QColor kHeaderFill(0xE0, 0xE0, 0xE0);

QFont Font(double points, bool bold = false)
{
    return AsBuiltPdfFont(points, bold);
}

// The fallback is read as Latin-1, so its words must keep to that character set.
QString Or(const QString &text, const char *none)
{
    return text.isEmpty() ? QString::fromLatin1(none) : text;
}

// UTC, and named so in the text, makes a job print the same times on every computer, whatever its
// time zone. 0 gives "1970-01-01 00:00 UTC".
QString TimeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

// "first attempt 2026-05-01 08:10 UTC, last 2026-05-03 16:20 UTC".
QString WorkDatesText(const QList<TPositionState> &states)
{
    // Both are set together, at the first attempt that carries a time, so testing first alone is
    // enough below. Attempts without a time are passed over, and the order of positions and
    // attempts does not matter.
    std::optional<qint64> first, last;
    for (const TPositionState &s : states)
        for (const TAttempt &a : s.attempts)
            if (a.recordTimeMs) {
                // value_or puts the attempt's own time in place of a missing one: a time of 500
                // makes both 500, and a following 300 then makes first 300 and leaves last at 500.
                first = std::min(first.value_or(*a.recordTimeMs), *a.recordTimeMs);
                last = std::max(last.value_or(*a.recordTimeMs), *a.recordTimeMs);
            }
    if (!first)
        return QStringLiteral("no splice made yet");
    return QStringLiteral("first attempt %1, last attempt %2").arg(TimeText(*first), TimeText(*last));
}

QString NumberText(double value, int decimals)
{
    // Fixed notation, never an exponent, and padded to the decimals asked for: 0.05 with 3
    // decimals gives "0.050".
    return QString::number(value, 'f', decimals);
}

// Cells belong to their titles by index. The number of columns is that of parts, so titles and
// rows should have as many entries.
struct TTable
{
    QStringList titles;
    // Only their proportion counts: tableRow divides each by their sum, so they need not add up to
    // 100.
    QList<double> parts; // of the page's width
    QList<QStringList> rows;
};

// Keeps references to the painter, the device and the job, so all three must outlive it.
class TCoverPages
{
public:
    TCoverPages(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job)
        : m_painter(painter), m_device(device), m_job(job), m_dpi(device.logicalDpiX()),
          m_page(device.pageLayout().paintRectPixels(m_dpi))
    {
    }

    // Lays the pages out without drawing, to count them, then draws.
    void Paint()
    {
        // The pass without drawing still breaks pages and counts them, so m_pageNumber ends as the
        // total. The drawing pass needs that total from its first footer on.
        m_drawing = false;
        layOut();
        m_pageCount = m_pageNumber;
        m_drawing = true;
        layOut();
    }

private:
    // Millimetres to device pixels by way of inches: 3 mm at 1200 dpi is 3 / 25.4 * 1200, about
    // 142.
    double Mm(double mm) const { return mm / 25.4 * m_dpi; }
    // A draft's line stands above the footer of every page.
    double footHeight() const { return AsBuiltPdfFootHeight(m_job.draft, m_device); }
    // The lowest point a block may reach. It is lifted by the foot's height, so text and foot
    // never share room.
    double bottom() const { return m_page.height() - footHeight(); }

    // Starts again at the top of page 1, because it runs once for each pass. The closing footer is
    // that of the last page; the pages before it got theirs from newPage.
    void layOut()
    {
        m_pageNumber = 1;
        m_y = 0;
        title();
        fields();
        cables();
        closures();
        acceptance();
        exceptions();
        signatures();
        footer();
    }

    // The footer comes first, since nothing more can be drawn on a page once the device has moved
    // on. The device is asked for a page only while drawing; the counting pass just raises the
    // number.
    void newPage()
    {
        footer();
        if (m_drawing && !m_device.newPage())
            throw EAppError(QStringLiteral("Cannot start page %1 of the cover of job %2")
                                .arg(m_pageNumber + 1)
                                .arg(m_job.definition.name));
        ++m_pageNumber;
        m_y = 0;
        // This line moves m_y below itself, so the block that asked for the page continues under
        // it and not at 0.
        line(QStringLiteral("Cover sheet - job %1 (continued)").arg(m_job.definition.name), Font(7));
    }

    // To be called with a block's whole height before any of it is drawn, so that the block is not
    // split. With bottom() at 1000 and m_y at 950, a height of 50 still fits and 51 starts a new
    // page.
    void need(double height)
    {
        if (m_y + height > bottom())
            newPage();
    }

    // Text wrapped at words, and within a word only where it is longer than
    // the width (a SHA-256, a long path): nothing runs out of its box.
    static double wrapLines(QTextLayout &layout, double width)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        // Lines can only be created between beginLayout and endLayout. createLine gives an invalid
        // line once the text is used up, which ends the loop.
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the height is read: it decides how much text the line
            // takes, and so where the next one begins.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return y;
    }

    double wrappedHeight(const QString &text, const QFont &font, double width) const
    {
        // Measured for the device that is painted on. With the screen's metrics the lines could
        // break elsewhere than they do on paper, and the boxes would not match their text.
        QTextLayout layout(text, font, &m_device);
        return wrapLines(layout, width);
    }

    void drawWrapped(const QRectF &box, const QString &text, const QFont &font, const QColor &colour = Qt::black)
    {
        // Drawing leaves m_y alone. Callers add the height themselves, which keeps the cursor the
        // same in both passes.
        if (!m_drawing)
            return;
        // Lines of their own stay so ("\n" between the changes of limits).
        m_painter.setPen(colour);
        double y = box.top();
        for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font, &m_device);
            // This creates the lines that draw then paints, so it cannot be left until after it;
            // its result also places the next paragraph.
            const double height = wrapLines(layout, box.width());
            layout.draw(&m_painter, QPointF(box.left(), y));
            y += height;
        }
    }

    // Must split and wrap just as drawWrapped does, because the boxes are made from this height.
    // Two paragraphs that wrap to one line and two lines give the height of three.
    double wrappedTextHeight(const QString &text, const QFont &font, double width) const
    {
        double all = 0;
        for (const QString &paragraph : text.split(QLatin1Char('\n')))
            all += wrappedHeight(paragraph, font, width);
        return all;
    }

    void line(const QString &text, const QFont &font, const QColor &colour = Qt::black)
    {
        const double height = wrappedTextHeight(text, font, m_page.width()) + Mm(0.8);
        // Comes before the box is made, since a new page changes m_y.
        need(height);
        drawWrapped(QRectF(0, m_y, m_page.width(), height), text, font, colour);
        m_y += height;
    }

    void heading(const QString &text)
    {
        // Added before the room is checked, so the gap counts against what is left of the page. If
        // a new page starts, m_y is set afresh and the gap falls away.
        m_y += Mm(3);
        // A heading never stands alone at the foot of a page.
        need(QFontMetricsF(Font(11, true), &m_device).height() * 3);
        line(text, Font(11, true));
        m_y += Mm(1);
    }

    void title()
    {
        line(QStringLiteral("As-built package - job %1").arg(m_job.definition.name), Font(16, true));
        // An empty draft text marks the job as final, as it does in CoverInfoLines; otherwise it
        // holds the words to print.
        if (!m_job.draft.isEmpty())
            line(QStringLiteral("%1. Not final: the exceptions below are open.").arg(m_job.draft), Font(11, true),
                 kDraftColour);
        else
            line(QStringLiteral("Final: every position to splice is done and passes."), Font(11, true));
        m_y += Mm(2);
    }

    // Gathers the rows first and places them in one loop afterwards, so those that depend on the
    // job, such as the plan's checksum or the archive, leave no gap when absent.
    void fields()
    {
        const TJobCover &cover = m_job.cover;
        const QStringList technicians = TAsBuiltJob::Technicians(m_job.states);
        const QStringList splicers = TAsBuiltJob::Splicers(m_job.states);
        QList<QPair<QString, QString>> rows{
            {QStringLiteral("Job"), m_job.definition.name},
            {QStringLiteral("Customer"), Or(cover.customer, "not given")},
            {QStringLiteral("Reference"), Or(cover.reference, "not given")},
            {QStringLiteral("Plan file"), cover.plan.IsEmpty() ? QStringLiteral("none kept") : cover.plan.name},
        };
        if (!cover.plan.IsEmpty()) {
            rows << QPair<QString, QString>{QStringLiteral("Plan modified"),
                                            cover.plan.modifiedMs ? TimeText(*cover.plan.modifiedMs)
                                                                  : QStringLiteral("not known")};
            rows << QPair<QString, QString>{QStringLiteral("Plan SHA-256"), QString::fromLatin1(cover.plan.sha256Hex)};
        }
        rows << QPair<QString, QString>{QStringLiteral("Work"), WorkDatesText(m_job.states)};
        rows << QPair<QString, QString>{QStringLiteral("Acceptance limits"), AsBuiltLimitText(m_job)};
        rows << QPair<QString, QString>{QStringLiteral("Limits changed"),
                                        cover.limitChanges.isEmpty() ? QStringLiteral("never, since the job was made")
                                                                     : cover.limitChanges.join(QLatin1Char('\n'))};
        rows << QPair<QString, QString>{QStringLiteral("OTDR limit"),
                                        m_job.otdr.limitDb ? QStringLiteral("%1 dB two-way average")
                                                                 .arg(NumberText(*m_job.otdr.limitDb, 3))
                                                           : QStringLiteral("none set")};
        rows << QPair<QString, QString>{QStringLiteral("Technicians"), Or(technicians.join(QStringLiteral(", ")), "none yet")};
        rows << QPair<QString, QString>{QStringLiteral("Splicers"), Or(splicers.join(QStringLiteral(", ")), "none yet")};
        if (!m_job.archive.isEmpty())
            rows << QPair<QString, QString>{QStringLiteral("Read from"), AsBuiltReadFromText(m_job)};
        const QFont label = Font(9, true), value = Font(9);
        const double labelWidth = Mm(35), valueWidth = m_page.width() - labelWidth;
        for (const auto &[name, text] : rows) {
            // Only the value's height counts, so a label has to fit on one line of its 35 mm.
            const double height = wrappedTextHeight(text, value, valueWidth) + Mm(1);
            need(height);
            drawWrapped(QRectF(0, m_y, labelWidth, height), name + u':', label);
            drawWrapped(QRectF(labelWidth, m_y, valueWidth, height), text, value);
            m_y += height;
        }
    }

    // Places one row, as high as its tallest cell, and moves m_y below it. On a page break it
    // repeats the titles first.
    void tableRow(const TTable &table, const QStringList &cells, bool header)
    {
        const QFont font = Font(8, header);
        const double pad = Mm(0.8);
        double all = 0;
        for (double p : table.parts)
            all += p;
        QList<double> widths;
        // Parts of 14 and 86 on a page 5000 wide give columns of 700 and 4300.
        for (double p : table.parts)
            widths << m_page.width() * p / all;
        double height = 0;
        // Measured at the width left between the pads, the same as is drawn below. value() gives
        // an empty text for a cell the row lacks, where at() would fail.
        for (qsizetype c = 0; c < widths.size(); ++c)
            height = std::max(height, wrappedTextHeight(cells.value(c), font, widths.at(c) - pad * 2));
        height += pad * 2;
        // Breaks the page itself instead of calling need, because it must know that a break
        // happened to repeat the titles.
        if (m_y + height > bottom()) {
            newPage();
            // The header flag ends the recursion: the call for the titles does not ask for titles
            // again. It leaves m_y under them, where this row belongs.
            if (!header)
                tableRow(table, table.titles, true);
        }
        // Filled before the text, which would otherwise be painted over.
        if (m_drawing && header)
            m_painter.fillRect(QRectF(0, m_y, m_page.width(), height), kHeaderFill);
        double x = 0;
        for (qsizetype c = 0; c < widths.size(); ++c) {
            drawWrapped(QRectF(x + pad, m_y + pad, widths.at(c) - pad * 2, height - pad * 2), cells.value(c), font);
            x += widths.at(c);
        }
        if (m_drawing) {
            m_painter.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), Mm(0.1)));
            m_painter.drawLine(QPointF(0, m_y + height), QPointF(m_page.width(), m_y + height));
        }
        m_y += height;
    }

    void table(const TTable &t)
    {
        // Asks for four lines of the rows' font, so that the titles do not start in the last strip
        // of a page.
        need(QFontMetricsF(Font(8), &m_device).height() * 4);
        tableRow(t, t.titles, true);
        for (const QStringList &row : t.rows)
            tableRow(t, row, false);
    }

    void cables()
    {
        heading(QStringLiteral("Cables"));
        if (m_job.definition.cables.isEmpty()) {
            line(QStringLiteral("None named by the plan or a placement."), Font(9));
            return;
        }
        TTable t{{QStringLiteral("Cable"), QStringLiteral("Fibres"), QStringLiteral("Per tube"),
                  QStringLiteral("Colour scheme"), QStringLiteral("Type"), QStringLiteral("Maker")},
                 {18, 8, 10, 14, 28, 22},
                 {}};
        for (const TJobCable &c : m_job.definition.cables)
            t.rows << QStringList{c.name, QString::number(c.fibreCount), QString::number(c.fibresPerTube),
                                  ColourSchemeText(c.scheme), c.type, c.maker};
        table(t);
    }

    void closures()
    {
        heading(QStringLiteral("Closures"));
        // Looked up by name, because the rows follow the order of m_job.closures and not that of
        // the progress list.
        QHash<QString, TClosureProgress> progress;
        for (const TClosureProgress &p : ClosureProgress(m_job.states))
            progress.insert(p.closure, p);
        TTable t{{QStringLiteral("Closure"), QStringLiteral("Location"), QStringLiteral("Coordinates"),
                  QStringLiteral("Distance"), QStringLiteral("Done of to splice"), QStringLiteral("Fail"),
                  QStringLiteral("Unknown")},
                 {14, 27, 19, 10, 13, 6, 11},
                 {}};
        for (const TAsBuiltClosure &shown : m_job.closures) {
            // May be null; the location, coordinates and distance then stay empty, while the
            // progress is still shown.
            const TJobClosure *c = m_job.definition.Closure(shown.name);
            // A closure without progress gets an entry with its name alone, the rest being the
            // type's defaults.
            const TClosureProgress p = progress.value(shown.name, TClosureProgress{shown.name});
            QString coordinates, distance, location;
            if (c) {
                location = c->location;
                // Printed only when both are there, as one alone gives no place. Six decimals of a
                // degree are about 0.1 m.
                if (c->latitude && c->longitude)
                    coordinates = QStringLiteral("%1, %2").arg(NumberText(*c->latitude, 6), NumberText(*c->longitude, 6));
                if (c->distanceM)
                    distance = QStringLiteral("%1 m").arg(NumberText(*c->distanceM, 0));
            }
            t.rows << QStringList{shown.name, location, coordinates, distance,
                                  QStringLiteral("%1 of %2").arg(p.done).arg(p.planned), QString::number(p.fails),
                                  QString::number(p.unknown)};
        }
        if (t.rows.isEmpty())
            line(QStringLiteral("None."), Font(9));
        else
            table(t);
    }

    // The customer's answer to the package so far, each closure's last
    // verdict or that a placement since re-opened it.
    void acceptance()
    {
        heading(QStringLiteral("Acceptance by the customer"));
        TTable t{{QStringLiteral("Closure"), QStringLiteral("Acceptance")}, {14, 86}, {}};
        for (const TAsBuiltClosure &shown : m_job.closures)
            t.rows << QStringList{shown.name, ClosureAcceptanceOf(m_job, shown.name).Text()};
        if (t.rows.isEmpty())
            line(QStringLiteral("None."), Font(9));
        else
            table(t);
    }

    void exceptions()
    {
        heading(QStringLiteral("Exceptions by position"));
        if (m_job.exceptions.isEmpty()) {
            line(QStringLiteral("None: every position to splice is done and passes."), Font(9));
            return;
        }
        TTable t{{QStringLiteral("Position"), QStringLiteral("Exception"), QStringLiteral("Fibres, or the OTDR figure")},
                 {14, 14, 72},
                 {}};
        for (const TPackageException &e : m_job.exceptions)
            t.rows << QStringList{e.position.Text(), PackageExceptionKindText(e.kind), e.detail};
        table(t);
    }

    void signatures()
    {
        const double height = Mm(24);
        m_y += Mm(6);
        // Asks for the whole block at once, so the places to sign stay together on one page.
        need(height);
        const double width = m_page.width() / 3;
        const QStringList labels{QStringLiteral("Accepted for the customer"), QStringLiteral("Checked by"),
                                 QStringLiteral("Date")};
        if (m_drawing) {
            m_painter.setFont(Font(9, true));
            for (int i = 0; i < labels.size(); ++i) {
                // Each box is 6 mm narrower than its third of the page, which keeps the signature
                // lines apart: on a width of 180 mm they start at 0, 60 and 120 and are 54 long.
                const QRectF box(i * width, m_y, width - Mm(6), height);
                m_painter.setPen(Qt::black);
                m_painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, labels.at(i));
                m_painter.setPen(QPen(Qt::black, Mm(0.2)));
                m_painter.drawLine(QPointF(box.left(), box.bottom() - Mm(2)), QPointF(box.right(), box.bottom() - Mm(2)));
            }
        }
        // Outside the drawing branch, so the cursor also moves in the counting pass.
        m_y += height;
    }

    // Does not touch m_y: its room is already kept free by bottom(). Nothing is lost by skipping
    // it while counting.
    void footer()
    {
        if (m_drawing)
            PaintAsBuiltPdfFoot(m_painter, m_device, m_page, m_job.draft,
                                QStringLiteral("Job %1, cover sheet").arg(m_job.definition.name), m_pageNumber, m_pageCount);
    }

    QPainter &m_painter;
    QPagedPaintDevice &m_device;
    const TAsBuiltJob &m_job;
    // Must stay declared before m_page, whose initialiser uses it: members are initialised in the
    // order of their declaration.
    const int m_dpi;
    const QRect m_page;
    bool m_drawing = false;
    // Where the next block begins, in device pixels from the top of the page.
    double m_y = 0;
    int m_pageNumber = 1;
    // Holds the true total only after the first pass.
    int m_pageCount = 1;
};

} // namespace

QString AsBuiltCoverName()
{
    return QStringLiteral("cover.pdf");
}

// A missing customer or reference leaves its line empty after the colon, where the cover prints
// "not given". Each line is filled by an arg call of its own, so a "%1" inside a customer's name
// is not taken for a place to fill.
QByteArray CoverInfoLines(const TAsBuiltJob &job)
{
    QString text = QStringLiteral("status: %1\n").arg(job.draft.isEmpty() ? QStringLiteral("final") : job.draft);
    text += QStringLiteral("customer: %1\n").arg(job.cover.customer);
    text += QStringLiteral("reference: %1\n").arg(job.cover.reference);
    text += QStringLiteral("plan file: %1\n").arg(PlanSourceText(job.cover.plan));
    return text.toUtf8();
}

// Begins on the device's current page and adds pages only between its own, so no empty page
// follows the last. The caller ends the painter.
void PaintAsBuiltCover(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job)
{
    TCoverPages(painter, device, job).Paint();
}

void WriteAsBuiltCover(const QString &path, const TAsBuiltJob &job)
{
    // Portrait: the cover is read like a letter, its tables are narrow.
    const QPageLayout portrait(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 12),
                               QPageLayout::Millimeter);
    // The margins leave 180 by 270 mm of the A4 page. The painting function holds the job by
    // reference, so the job must live until the file is written.
    WriteAsBuiltPdfFile(path, portrait, QStringLiteral("Cover sheet - job %1").arg(job.definition.name),
                        [&](QPainter &painter, QPagedPaintDevice &device) { PaintAsBuiltCover(painter, device, job); });
}
