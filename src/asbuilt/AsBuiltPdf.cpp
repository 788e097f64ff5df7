/*
 * Lays out and paints the splice matrix of a job's closures on a paged device such as a PDF.
 * PaintAsBuilt takes the closures in the order asked for and gives each its own TClosurePages,
 * which builds the matrix and settles the column widths before anything is placed. Its layout then
 * runs twice through the same code: once with drawing off, to learn the page count for the
 * footers, and once painting. Both passes move one shared vertical position down the page, so a
 * step that advances it only while drawing would make the counted pages differ from the painted
 * ones.
 */
#include "AsBuiltPdf.h"

#include "AppError.h"
#include "AsBuiltPdfFile.h"
#include "AsBuiltPhotoPages.h"
#include "JobStatusReport.h"
#include "OtdrStatusReport.h"
#include "PackagePhotos.h"
#include "SpliceMatrix.h"
#include "UAddrDef.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

namespace {

const QColor kFailRow = QColor::fromRgb(kFailRowRgb);
const QColor kFailText = QColor::fromRgb(kFailTextRgb);
const QColor kStripe(0xF4, 0xF4, 0xF4);
const QColor kHeaderFill(0xE0, 0xE0, 0xE0);

QFont Font(double points, bool bold = false)
{
    return AsBuiltPdfFont(points, bold);
}

// The table's columns; a side's colours take two swatches and their names.
// Each is as wide as its widest text; then, where the job has OTDR traces, a
// column per wavelength: "0.100 / 0.120 = 0.110 fail".
enum Column { Slot, CableA, FibreA, ColoursA, CableB, FibreB, ColoursB, Loss, Verdict, Attempts, Record, Technician, Date, ColumnCount };

// Only for the fixed columns, below ColumnCount; title() names the OTDR ones. The titles stand in
// the order of the enum, so a column added there needs its title at the same place here, or the
// entries after it shift and the last one stays null.
QString ColumnTitle(int column)
{
    static const std::array<const char *, ColumnCount> titles{
        "Slot", "Cable A", "Fibre A", "Tube / fibre colour A", "Cable B", "Fibre B", "Tube / fibre colour B",
        "Loss (dB)", "Verdict", "Attempts", "Record", "Technician", "Date"};
    return QString::fromLatin1(titles[static_cast<size_t>(column)]);
}

// Where the page is too narrow for every column at its width, these give
// room, in this order, and wrap: names people typed, not figures.
constexpr std::array<int, 4> kWrapFirst{Record, Technician, CableA, CableB};

// The lines `text` takes at `width`: broken at spaces, and inside a word
// only where the word alone is wider. Never cut.
QStringList Wrapped(const QString &text, const QFont &font, QPaintDevice *device, double width,
                    const QFontMetricsF &metrics)
{
    // Empty text still counts as one line, so callers that take the size as a line count get at
    // least 1.
    if (text.isEmpty() || metrics.horizontalAdvance(text) <= width)
        return {text};
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A column squeezed below its padding can ask for a zero or negative width; the floor of 1
        // keeps the layout placing text, at worst a character to a line.
        line.setLineWidth(std::max(width, 1.0));
        // Trimmed because the space a line was broken at stays at its end and would push
        // right-aligned text off its edge.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.isEmpty() ? QStringList{text} : lines;
}

// Builds the metrics on each call, which suits single lines and titles. The measuring of table
// cells passes ready-made ones to the other overload.
QStringList Wrapped(const QString &text, const QFont &font, QPaintDevice *device, double width)
{
    return Wrapped(text, font, device, width, QFontMetricsF(font, device));
}

// Two letters for a colour where the page has no room for its name, with a
// legend on the page: the usual codes for the standard colours, a striped
// one as its two ("BL-BK"), a maker's name as its initials, numbered where
// two would read alike.
class TColourCodes
{
public:
    // Gives the same name the same code every time, whatever its case or outer spaces, and enters
    // it in the legend only on first sight. Widths measured with a code therefore still hold when
    // the cell is drawn later.
    QString Code(const QString &name)
    {
        const QString key = name.trimmed().toLower();
        if (const auto it = m_codes.constFind(key); it != m_codes.constEnd())
            return *it;
        QString code;
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        if (slash > 0 && Standard(key.left(slash)) && Standard(key.mid(slash + 1)))
            code = *Standard(key.left(slash)) + QLatin1Char('-') + *Standard(key.mid(slash + 1));
        else if (const std::optional<QString> standard = Standard(key))
            code = *standard;
        else
            code = Initials(name);
        // The first name to claim a code keeps it plain and later ones are numbered from 2: "Light
        // Green" becomes LG, and "Lime Gold" after it LG2. A standard colour is numbered too if a
        // maker's initials took its code first.
        const QString base = code;
        for (int n = 2; m_taken.contains(code); ++n)
            code = base + QString::number(n);
        m_taken.insert(code);
        m_codes.insert(key, code);
        m_legend << QStringLiteral("%1 %2").arg(code, name.trimmed());
        return code;
    }
    // "BL blue, OR orange": the codes given, in that order.
    QString Legend() const { return m_legend.join(QStringLiteral(", ")); }

private:
    // Expects the key already trimmed and in lower case, as Code() makes it; the lookup itself is
    // exact.
    static std::optional<QString> Standard(const QString &key)
    {
        static const QHash<QString, QString> codes{
            {QStringLiteral("blue"), QStringLiteral("BL")},   {QStringLiteral("orange"), QStringLiteral("OR")},
            {QStringLiteral("green"), QStringLiteral("GR")},  {QStringLiteral("brown"), QStringLiteral("BR")},
            {QStringLiteral("slate"), QStringLiteral("SL")},  {QStringLiteral("white"), QStringLiteral("WH")},
            {QStringLiteral("red"), QStringLiteral("RD")},    {QStringLiteral("black"), QStringLiteral("BK")},
            {QStringLiteral("yellow"), QStringLiteral("YL")}, {QStringLiteral("violet"), QStringLiteral("VI")},
            {QStringLiteral("rose"), QStringLiteral("RS")},   {QStringLiteral("aqua"), QStringLiteral("AQ")},
            {QStringLiteral("grey"), QStringLiteral("GY")},   {QStringLiteral("turquoise"), QStringLiteral("TQ")},
            {QStringLiteral("pink"), QStringLiteral("PK")}};
        const auto it = codes.constFind(key);
        return it == codes.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    static QString Initials(const QString &name)
    {
        // Two or more words give the first letters of the first two, "Sky Blue" as SB; a single
        // word gives its first two letters, "teal" as TE. A blank name has no words and ends as
        // "?".
        const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString code = words.size() > 1 ? QString(words.at(0).front()) + words.at(1).front() : words.value(0).left(2);
        return code.isEmpty() ? QStringLiteral("?") : code.toUpper();
    }

    QHash<QString, QString> m_codes; // by name, any case
    // Every code given so far, kept apart from m_codes so that a clash is found by code and not by
    // name.
    QSet<QString> m_taken;
    QStringList m_legend;
};

// "Pass", "Fail", "Planned": the status as a word that stands out in a
// sentence, never by colour alone.
QString VerdictText(PositionStatus status)
{
    QString word = PositionStatusText(status);
    // Writing to the first character needs one to be there, so an empty status text passes through
    // as it is.
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    return word;
}

// One closure's pages, for a single use: construct, then Paint once. Methods that place something
// ask for room first, paint only if m_drawing is set, and move m_y on in either case.
class TClosurePages
{
public:
    TClosurePages(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job, const TAsBuiltClosure &closure)
        : m_painter(painter), m_device(device), m_job(job), m_closure(closure), m_dpi(device.logicalDpiX()),
          m_page(device.pageLayout().paintRectPixels(m_dpi)),
          m_matrix(BuildSpliceMatrix(job.definition, closure.name, closure.states, job.otdr)),
          m_cellFont(Font(7)), m_boldFont(Font(7, true)), m_cellMetrics(m_cellFont, &device),
          m_boldMetrics(m_boldFont, &device)
    {
        const QFontMetricsF metrics(Font(7), &m_device);
        // Has to come before sizeColumns(), because the swatches take their size from the row
        // height and the colour columns must leave room for them.
        m_rowHeight = metrics.height() * 1.5;
        sizeColumns();
    }

    // Lays the pages out without drawing, to count them, then draws.
    void Paint(bool firstOfDevice)
    {
        // In the counting pass neither the painter nor the device's pages are touched; only m_y
        // and m_pageNumber move. The page number it ends on is the total that the footers of the
        // second pass print.
        m_drawing = false;
        layOut();
        m_pageCount = m_pageNumber;
        m_drawing = true;
        // The device already has its first page open, so only later closures start one: three
        // closures make two calls here. It happens between the passes because the counting pass
        // must not add pages.
        if (!firstOfDevice && !m_device.newPage())
            throw EAppError(QStringLiteral("Cannot start a page for closure %1").arg(m_closure.name));
        layOut();
    }

private:
    // Millimetres to device units through the 25.4 mm of an inch: at 600 dpi, 10 mm is about 236
    // units.
    double Mm(double mm) const { return mm / 25.4 * m_dpi; }
    double pad() const { return Mm(0.8); }
    // A draft's line stands above the footer of every page.
    double footHeight() const { return AsBuiltPdfFootHeight(m_job.draft, m_device); }
    // The lowest point content may reach. Everything that breaks pages measures against it, which
    // keeps the footer's strip free.
    double bottom() const { return m_page.height() - footHeight(); }

    void layOut()
    {
        // Both passes must start from the same place, or their page breaks would drift apart.
        m_pageNumber = 1;
        m_y = 0;
        titleBlock();
        for (const TMatrixTray &tray : m_matrix.trays)
            trayTable(tray);
        if (m_matrix.trays.isEmpty())
            line(QStringLiteral("No positions: the plan has none here and nothing was placed."), Font(9));
        summary();
        signatures();
        // The photo layout gets the current position, the same lower limit and newPage() as its
        // way to break, so the pages it starts carry this closure's footer and enter the count.
        TPhotoPageFrame photos{m_painter, m_device, QRectF(m_page), m_drawing, m_y, bottom(), [this] { newPage(); }};
        LayOutPhotoPages(photos, m_closure.name, ClosurePhotos(m_job.photos, m_closure.name));
        // newPage() writes the footer of the page being left, so the last page has none until
        // here.
        footer();
    }

    void newPage()
    {
        // The footer comes first: once the device has moved on, the old page can no longer be
        // painted.
        footer();
        if (m_drawing && !m_device.newPage())
            throw EAppError(QStringLiteral("Cannot start page %1 of closure %2").arg(m_pageNumber + 1).arg(m_closure.name));
        ++m_pageNumber;
        m_y = 0;
        // The painter leaves here with the 7 point font and, when drawing, a black pen. Callers
        // therefore set their own font and pen after asking for room, not before.
        m_painter.setFont(Font(7));
        const double height = QFontMetricsF(Font(7), &m_device).height() * 1.6;
        if (m_drawing) {
            m_painter.setPen(Qt::black);
            m_painter.drawText(QRectF(0, 0, m_page.width(), height), Qt::AlignLeft | Qt::AlignVCenter,
                               QStringLiteral("Splice matrix - job %1, closure %2 (continued)")
                                   .arg(m_job.definition.name, m_closure.name));
        }
        m_y = height;
    }

    // Room for `height` on this page, or a new page.
    void need(double height)
    {
        // Content that ends exactly at the limit still stays on the page.
        if (m_y + height > bottom())
            newPage();
    }

    // A line across the page, wrapped onto more where it is longer.
    void line(const QString &text, const QFont &font, const QColor &colour = Qt::black)
    {
        const double height = QFontMetricsF(font, &m_device).height() * 1.25;
        // Room is asked for line by line, so a long text may run on over a page break; only its
        // single lines are kept whole.
        for (const QString &part : Wrapped(text, font, &m_device, m_page.width())) {
            need(height);
            if (m_drawing) {
                m_painter.setFont(font);
                m_painter.setPen(colour);
                m_painter.drawText(QRectF(0, m_y, m_page.width(), height), Qt::AlignLeft | Qt::AlignVCenter, part);
            }
            m_y += height;
        }
    }

    void titleBlock()
    {
        line(QStringLiteral("Splice matrix - closure %1").arg(m_closure.name), Font(16, true));
        m_y += Mm(1);
        const QStringList technicians = TAsBuiltJob::Technicians(m_closure.states);
        const QString dates = TAsBuiltJob::DateRange(m_closure.states);
        QList<QPair<QString, QString>> fields{
            {QStringLiteral("Job"), m_job.definition.name},
            {QStringLiteral("Closure"), m_closure.name},
            {QStringLiteral("Location"), m_closure.location.isEmpty() ? QStringLiteral("not given") : m_closure.location},
            {QStringLiteral("Dates"), dates.isEmpty() ? QStringLiteral("none yet") : dates},
            {QStringLiteral("Technicians"), technicians.isEmpty() ? QStringLiteral("none yet") : technicians.join(QStringLiteral(", "))},
            {QStringLiteral("Acceptance limit"), AsBuiltLimitText(m_job)},
            {QStringLiteral("Printed"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))}};
        if (!m_job.archive.isEmpty())
            fields << QPair<QString, QString>{QStringLiteral("Read from"), AsBuiltReadFromText(m_job)};
        // The legend is printed ahead of the table that uses it. It is complete by now because
        // sizeColumns() ran every cell through the codes when it measured them in the constructor.
        if (m_shortColours)
            fields << QPair<QString, QString>{QStringLiteral("Colours"), m_codes.Legend()};
        if (!m_matrix.otdrWavelengths.isEmpty())
            fields << QPair<QString, QString>{QStringLiteral("OTDR"),
                            QStringLiteral("loss from A to B / from B to A = two-way average, then its verdict; limit %1")
                                .arg(m_job.otdr.limitDb ? QStringLiteral("%1 dB").arg(*m_job.otdr.limitDb)
                                                        : QStringLiteral("none set"))};
        const QFont label = Font(9, true), value = Font(9);
        const double height = QFontMetricsF(value, &m_device).height() * 1.25;
        for (const auto &[name, text] : fields) {
            // A long value (technicians, a path, the colour codes) wraps
            // under itself.
            const QStringList parts = Wrapped(text, value, &m_device, m_page.width() - Mm(35));
            // The first 35 mm hold the label, written only beside the first line of the value; the
            // following lines keep the same indent. The position moves on outside the drawing
            // branch, so the counting pass sees the same height.
            for (qsizetype i = 0; i < parts.size(); ++i) {
                need(height);
                if (m_drawing) {
                    m_painter.setPen(Qt::black);
                    if (i == 0) {
                        m_painter.setFont(label);
                        m_painter.drawText(QRectF(0, m_y, Mm(35), height), Qt::AlignLeft | Qt::AlignVCenter, name + u':');
                    }
                    m_painter.setFont(value);
                    m_painter.drawText(QRectF(Mm(35), m_y, m_page.width() - Mm(35), height),
                                       Qt::AlignLeft | Qt::AlignVCenter, parts.at(i));
                }
                m_y += height;
            }
        }
        m_y += Mm(3);
    }

    // As tall as the title that wraps onto the most lines.
    double headerHeight() const
    {
        // Wraps with the font and width that tableHeader() draws with, so the band fits its
        // titles. The 0.6 is air above and below: titles on two lines make a band of 2.6 line
        // heights.
        qsizetype lines = 1;
        for (int c = 0; c < m_widths.size(); ++c)
            lines = std::max(lines, Wrapped(title(c), Font(7, true), &m_device, m_widths.at(c) - pad() * 2).size());
        return QFontMetricsF(Font(7, true), &m_device).height() * (double(lines) + 0.6);
    }

    void tableHeader()
    {
        const double height = headerHeight();
        if (m_drawing) {
            m_painter.fillRect(QRectF(0, m_y, m_page.width(), height), kHeaderFill);
            m_painter.setPen(Qt::black);
            // wrappedText() breaks lines by the painter's current font, so the bold one must be
            // set before the titles are drawn.
            m_painter.setFont(Font(7, true));
            double x = 0;
            for (int c = 0; c < m_widths.size(); ++c) {
                wrappedText(QRectF(x + pad(), m_y, m_widths.at(c) - pad() * 2, height), title(c), Qt::AlignLeft);
                x += m_widths.at(c);
            }
        }
        m_y += height;
    }

    void trayTable(const TMatrixTray &tray)
    {
        const QFont heading = Font(10, true);
        // Reserves the heading, the column titles and one row of a single line together, so that
        // the three move to the next page as a block.
        const double headingHeight = QFontMetricsF(heading, &m_device).height() * 1.4;
        // A tray's heading never stands alone at the foot of a page.
        need(headingHeight + headerHeight() + m_rowHeight);
        line(QStringLiteral("Tray %1 (%2 slots)").arg(tray.number).arg(tray.capacity), heading);
        if (tray.rows.isEmpty()) {
            line(QStringLiteral("No positions in this tray."), Font(8));
            m_y += Mm(2);
            return;
        }
        tableHeader();
        int onPage = 0;
        for (const TMatrixRow &s : tray.rows) {
            // Set before the row is placed, since cell() builds its boxes from m_cellHeight and
            // m_y.
            m_cellHeight = rowHeight(s);
            // Tested here and not through need(), because a break inside a table must also repeat
            // the tray's heading and the column titles before the row goes on.
            if (m_y + m_cellHeight > bottom()) {
                newPage();
                line(QStringLiteral("Tray %1 (continued)").arg(tray.number), heading);
                tableHeader();
                // The striping starts afresh under each repeated header, so the first row below
                // one is never striped.
                onPage = 0;
            }
            if (m_drawing)
                row(s, onPage);
            m_y += m_cellHeight;
            ++onPage;
        }
        m_y += Mm(3);
    }

    // Columns from ColumnCount on stand for the OTDR wavelengths in their order: with 13 fixed
    // columns and two wavelengths, columns 13 and 14.
    int columnCount() const { return ColumnCount + int(m_matrix.otdrWavelengths.size()); }
    QString title(int column) const
    {
        return column < ColumnCount ? ColumnTitle(column)
                                    : QStringLiteral("OTDR %1 nm (dB)").arg(m_matrix.otdrWavelengths.value(column - ColumnCount));
    }
    // The font a column's cells are written in: a fail's verdict is bold,
    // so the column is measured so.
    const QFont &cellFont(int column) const { return column == Verdict ? m_boldFont : m_cellFont; }
    // Its metrics, made once: a closure of 288 rows measures thousands of cells.
    const QFontMetricsF &cellMetrics(int column) const { return column == Verdict ? m_boldMetrics : m_cellMetrics; }
    double swatchSize() const { return m_rowHeight * 0.62; }
    // The swatches before a side's colour names.
    double swatchRoom() const { return (swatchSize() + Mm(0.6)) * 2 + Mm(0.4); }

    QString colourNames(const TMatrixSide &side)
    {
        // A fibre number of 0 or less means nothing is there on this side; the text stays empty,
        // and colours() leaves out the swatches by the same test.
        if (side.fibre <= 0)
            return {};
        if (m_shortColours) {
            // The legend lists the codes as they first appear: the tube's first.
            const QString tube = m_codes.Code(side.tubeColour.name);
            // The tube's code is taken in a statement of its own above, because C++ leaves the
            // order of two calls within one argument list open. Tube 1 with blue and orange reads
            // "T1 BL/OR" here, against "T1 blue / orange" with full names.
            return QStringLiteral("T%1 %2/%3").arg(side.tube).arg(tube, m_codes.Code(side.fibreColour.name));
        }
        return QStringLiteral("T%1 %2 / %3").arg(side.tube).arg(side.tubeColour.name, side.fibreColour.name);
    }

    // What each column of a row says, as it is drawn.
    QStringList cells(const TMatrixRow &s)
    {
        // The texts follow the order of the Column enum, since widths and row heights look them up
        // by index. They serve only for measuring: row() writes the same values itself, so a
        // change to what a column says must be made in both places or the text no longer fits its
        // cell. Not const, because colourNames() may hand out new codes.
        const TMatrixAttempt *newest = s.Newest();
        QStringList texts{QString::number(s.slot),
                          s.a.cable,
                          s.a.fibre > 0 ? QString::number(s.a.fibre) : QString(),
                          colourNames(s.a),
                          s.b.cable,
                          s.b.fibre > 0 ? QString::number(s.b.fibre) : QString(),
                          colourNames(s.b),
                          newest ? newest->lossText : QString(),
                          VerdictText(s.status),
                          s.attempts.isEmpty() ? QString() : QString::number(s.attempts.size()),
                          newest ? newest->record : QString(),
                          newest ? newest->technician : QString(),
                          newest ? newest->dateTime : QString()};
        for (int wavelength : m_matrix.otdrWavelengths) {
            const TPositionOtdr *f = s.Otdr(wavelength);
            // A wavelength without a measurement still adds an empty text, or the ones after it
            // would slide into the wrong column.
            texts << (f ? OtdrCellText(*f) : QString());
        }
        return texts;
    }

    // The room a column's texts take on one line each.
    QList<double> contentWidths()
    {
        QList<double> widths(columnCount(), 0);
        for (const TMatrixTray &tray : m_matrix.trays)
            for (const TMatrixRow &s : tray.rows) {
                const QStringList texts = cells(s);
                for (int c = 0; c < widths.size(); ++c)
                    if (!texts.at(c).isEmpty())
                        widths[c] = std::max(widths.at(c), cellMetrics(c).horizontalAdvance(texts.at(c)));
            }
        // The swatches stand before the names, so their room comes on top of the text. textWidth()
        // takes the same amount off again.
        widths[ColoursA] += swatchRoom();
        widths[ColoursB] += swatchRoom();
        return widths;
    }

    // Each column as wide as its widest text and its title's widest word
    // (titles wrap); colour codes where the full names leave no room, then
    // the typed names wrap; room over is shared out, titles on one line
    // first.
    void sizeColumns()
    {
        // Works in steps, each only if the one before left the table too wide: full names, colour
        // codes, wrapping the typed columns, then shrinking everything. The widths end up summing
        // to the page width, apart from rounding.
        const double room = m_page.width();
        const QFontMetricsF head(Font(7, true), &m_device);
        QList<double> titleWord, titleLine;
        for (int c = 0; c < columnCount(); ++c) {
            double widest = 0;
            for (const QString &word : title(c).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                widest = std::max(widest, head.horizontalAdvance(word));
            titleWord << widest + pad() * 2;
            titleLine << head.horizontalAdvance(title(c)) + pad() * 2;
        }
        const auto fit = [&](const QList<double> &content) {
            QList<double> widths;
            for (int c = 0; c < columnCount(); ++c)
                widths << std::max(content.at(c) + pad() * 2, titleWord.at(c));
            return widths;
        };
        const auto sum = [](const QList<double> &widths) { return std::accumulate(widths.begin(), widths.end(), 0.0); };
        m_widths = fit(contentWidths());
        if (sum(m_widths) > room) {
            // The flag changes what cells() returns, so the contents have to be measured again.
            // This second measuring also fills the legend.
            m_shortColours = true;
            m_widths = fit(contentWidths());
        }
        // Above zero this is what is still missing; below zero, its opposite is the room to share
        // out.
        double over = sum(m_widths) - room;
        const double narrowest = QFontMetricsF(Font(7), &m_device).horizontalAdvance(QStringLiteral("MMMMMM")) + pad() * 2;
        for (int c : kWrapFirst) {
            if (over <= 0)
                break;
            // Each column gives what it has above the narrowest width, but no more than is still
            // missing. With 60 as the narrowest and 50 missing, a Record of 90 gives 30 and a
            // Technician of 100 gives the other 20, so the cables stay as they are. A column
            // already narrower gives nothing.
            const double give = std::clamp(m_widths.at(c) - narrowest, 0.0, over);
            m_widths[c] -= give;
            over -= give;
        }
        if (over > 0) {
            // Still too wide: everything narrows alike and wraps.
            const double scale = room / sum(m_widths);
            for (double &w : m_widths)
                w *= scale;
            return;
        }
        double spare = -over;
        for (int c = 0; c < columnCount() && spare > 0; ++c) {
            // Columns are widened from left to right until their title fits on one line or the
            // spare room is used up. The loop stops at zero because the clamp needs an upper bound
            // that is not negative.
            const double give = std::clamp(titleLine.at(c) - m_widths.at(c), 0.0, spare);
            m_widths[c] += give;
            spare -= give;
        }
        // Summed once before the loop, since the widths change inside it. Shares go by width:
        // columns of 100 and 300 with 40 to spare gain 10 and 30.
        const double all = sum(m_widths);
        for (double &w : m_widths)
            w += spare * w / all;
    }

    // The width text has in a column's cells.
    double textWidth(int column) const
    {
        return m_widths.at(column) - pad() * 2 - (column == ColoursA || column == ColoursB ? swatchRoom() : 0);
    }

    // A row as tall as its most wrapped cell.
    double rowHeight(const TMatrixRow &s)
    {
        // Wraps each text with the font and width it is drawn with, or a cell could need more
        // lines than its row has room for. Half a line is added as air, so one line gives 1.5 line
        // heights, the plain row height, and three lines give 3.5.
        const QStringList texts = cells(s);
        qsizetype lines = 1;
        for (int c = 0; c < texts.size(); ++c)
            lines = std::max(lines, Wrapped(texts.at(c), cellFont(c), &m_device, textWidth(c), cellMetrics(c)).size());
        const double line = m_cellMetrics.height();
        return std::max(m_rowHeight, line * (double(lines) + 0.5));
    }

    // The box of a column in the row now being laid out: it depends on m_y and m_cellHeight, so it
    // must be asked for before the position moves on.
    QRectF cell(int column) const
    {
        double x = 0;
        for (int c = 0; c < column; ++c)
            x += m_widths.at(c);
        return QRectF(x + pad(), m_y, m_widths.at(column) - pad() * 2, m_cellHeight);
    }

    // Text in a box, wrapped where it is wider, the lines centred on the
    // box's height.
    void wrappedText(const QRectF &box, const QString &value, Qt::Alignment align)
    {
        // Measures with the painter's font, so callers set the font first, and in table cells the
        // one cellFont() names for that column.
        const QStringList lines = Wrapped(value, m_painter.font(), &m_device, box.width());
        const double line = QFontMetricsF(m_painter.font(), &m_device).height();
        // In a box 30 high, two lines of 10 start 5 below its top and leave 5 under them.
        double y = box.center().y() - line * double(lines.size()) / 2;
        for (const QString &text : lines) {
            m_painter.drawText(QRectF(box.left(), y, box.width(), line), align | Qt::AlignVCenter, text);
            y += line;
        }
    }

    void text(int column, const QString &value, Qt::Alignment align = Qt::AlignLeft)
    {
        wrappedText(cell(column), value, align);
    }

    // A swatch as the matrix window draws it: the colour, and a striped
    // colour's stripe across its middle.
    void swatch(const QRectF &box, const TColourSwatch &colour)
    {
        // Fill, then stripe, then outline, so the stripe does not cover the frame. The brush is
        // cleared before the frame, or that rectangle would paint over the colours.
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(QColor::fromRgb(colour.fill));
        m_painter.drawRect(box);
        if (colour.striped) {
            m_painter.setBrush(QColor::fromRgb(colour.stripe));
            // The middle third of the height: from a sixth above the centre to a sixth below.
            m_painter.drawRect(QRectF(box.left(), box.center().y() - box.height() / 6, box.width(), box.height() / 3));
        }
        m_painter.setBrush(Qt::NoBrush);
        m_painter.setPen(QPen(Qt::black, Mm(0.1)));
        m_painter.drawRect(box);
    }

    // Two swatches, the tube's and the fibre's, then their names (or
    // codes, with the legend in the title block).
    void colours(int column, const TMatrixSide &side)
    {
        if (side.fibre <= 0)
            return;
        const QRectF box = cell(column);
        const double size = swatchSize();
        const double top = box.center().y() - size / 2;
        double x = box.left();
        for (const TColourSwatch *colour : {&side.tubeColour, &side.fibreColour}) {
            swatch(QRectF(x, top, size, size), *colour);
            x += size + Mm(0.6);
        }
        m_painter.setPen(Qt::black);
        wrappedText(QRectF(box.left() + swatchRoom(), box.top(), textWidth(column), box.height()), colourNames(side),
                    Qt::AlignLeft);
    }

    void row(const TMatrixRow &s, int onPage)
    {
        const bool fail = s.status == PositionStatus::Fail;
        // The background goes down first, under all cells. A fail's colour takes precedence over
        // the stripe, which falls on every second row.
        if (fail)
            m_painter.fillRect(QRectF(0, m_y, m_page.width(), m_cellHeight), kFailRow);
        else if (onPage % 2 == 1)
            m_painter.fillRect(QRectF(0, m_y, m_page.width(), m_cellHeight), kStripe);
        m_painter.setFont(Font(7));
        m_painter.setPen(Qt::black);
        text(Slot, QString::number(s.slot), Qt::AlignRight);
        text(CableA, s.a.cable);
        text(FibreA, s.a.fibre > 0 ? QString::number(s.a.fibre) : QString(), Qt::AlignRight);
        colours(ColoursA, s.a);
        text(CableB, s.b.cable);
        text(FibreB, s.b.fibre > 0 ? QString::number(s.b.fibre) : QString(), Qt::AlignRight);
        colours(ColoursB, s.b);
        const TMatrixAttempt *newest = s.Newest();
        text(Loss, newest ? newest->lossText : QString(), Qt::AlignRight);
        text(Attempts, s.attempts.isEmpty() ? QString() : QString::number(s.attempts.size()), Qt::AlignRight);
        text(Record, newest ? newest->record : QString());
        text(Technician, newest ? newest->technician : QString());
        text(Date, newest ? newest->dateTime : QString());
        // The status as the matrix window shows it: its colour, and always
        // its word.
        QRectF mark = cell(Verdict);
        // In a row of one line the mark comes to 0.76 of the row height. A taller row would
        // stretch it, so it is held to that height and then centred again, because setHeight()
        // keeps the top edge where it was.
        mark.adjust(-pad() / 2, m_rowHeight * 0.12, pad() / 2, -m_rowHeight * 0.12);
        mark.setHeight(std::min(mark.height(), m_rowHeight * 0.76));
        mark.moveCenter(QPointF(mark.center().x(), m_y + m_cellHeight / 2));
        m_painter.fillRect(mark, QColor::fromRgb(StatusColour(s.status)));
        // Only a fail is written bold, but the column is measured in bold throughout, so either
        // form fits.
        m_painter.setFont(Font(7, fail));
        m_painter.setPen(fail ? kFailText : Qt::black);
        text(Verdict, VerdictText(s.status));
        // Back to the regular font before the OTDR cells, which were measured in it.
        m_painter.setFont(Font(7));
        for (qsizetype i = 0; i < m_matrix.otdrWavelengths.size(); ++i)
            if (const TPositionOtdr *f = s.Otdr(m_matrix.otdrWavelengths.at(i))) {
                // The amber has to be filled in before the text, which it would otherwise cover.
                if (f->Suspect()) // may fail: amber, as the windows show it
                    m_painter.fillRect(cell(ColumnCount + int(i)).adjusted(-pad() / 2, 0, pad() / 2, 0),
                                       QColor::fromRgb(kSuspectRgb));
                m_painter.setPen(f->Failed() ? kFailText : Qt::black);
                text(ColumnCount + int(i), OtdrCellText(*f));
            }
        m_painter.setPen(Qt::black);
    }

    void summary()
    {
        const TStatusCounts &total = m_matrix.counts;
        QStringList parts;
        // Runs through the statuses by number, as byStatus is indexed by them, and leaves out
        // those that do not occur.
        for (int i = 0; i < kPositionStatusCount; ++i)
            if (total.byStatus[static_cast<size_t>(i)] > 0)
                parts << QStringLiteral("%1 %2").arg(CountText(total.byStatus[static_cast<size_t>(i)]),
                                                     PositionStatusText(PositionStatus(i)));
        qint64 attempts = 0, resplices = 0;
        for (const TPositionState &s : m_closure.states) {
            attempts += s.attempts.size();
            // Counts positions, not repeats: a position with three attempts adds three records but
            // only one resplice.
            resplices += s.attempts.size() > 1 ? 1 : 0;
        }
        m_y += Mm(2);
        // Keeps the heading from standing alone at the foot of a page; the lines after it still
        // ask for their own room.
        need(Mm(20));
        line(QStringLiteral("Summary"), Font(10, true));
        line(QStringLiteral("%1%2").arg(Counted(total.positions, "position", "positions"),
                                        parts.isEmpty() ? QString() : QStringLiteral(": ") + parts.join(QStringLiteral(", "))),
             Font(9));
        line(QStringLiteral("%1 in all; %2 spliced more than once.")
                 .arg(Counted(attempts, "record", "records"), Counted(resplices, "position", "positions")),
             Font(9));
        const qint64 fails = total.Of(PositionStatus::Fail);
        if (fails > 0)
            line(QStringLiteral("Fail: %1 to be spliced again.").arg(Counted(fails, "position", "positions")), Font(9, true),
                 kFailText);
        if (!m_matrix.otdrWavelengths.isEmpty()) {
            // The closure's own positions, as its table shows them.
            QHash<TJobPosition, QList<TPositionOtdr>> measured;
            for (const TMatrixTray &tray : m_matrix.trays)
                for (const TMatrixRow &row : tray.rows)
                    if (!row.otdr.isEmpty())
                        measured.insert(TJobPosition{m_closure.name, row.tray, row.slot}, row.otdr);
            QStringList counts = OtdrCountLines(measured, m_job.otdr.limitDb).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Relies on the limit being the last line of that text. If the order there changes, a
            // count would be dropped here instead.
            if (!counts.isEmpty())
                counts.removeLast(); // the limit, said in the title block
            for (const QString &text : counts)
                line(QStringLiteral("OTDR %1").arg(text), Font(9));
        }
    }

    void signatures()
    {
        const double height = Mm(22);
        m_y += Mm(4);
        // Room for the whole block at once, so that the three fields are not parted from each
        // other by a page break.
        need(height);
        const double width = m_page.width() / 3;
        const QStringList labels{QStringLiteral("Spliced by"), QStringLiteral("Checked by"), QStringLiteral("Date")};
        if (m_drawing) {
            m_painter.setFont(Font(9, true));
            for (int i = 0; i < labels.size(); ++i) {
                // Three equal columns, each box 6 mm short of its column so that the signature
                // lines do not run together.
                const QRectF box(i * width, m_y, width - Mm(6), height);
                m_painter.setPen(Qt::black);
                m_painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, labels.at(i));
                m_painter.setPen(QPen(Qt::black, Mm(0.2)));
                m_painter.drawLine(QPointF(box.left(), box.bottom() - Mm(2)), QPointF(box.right(), box.bottom() - Mm(2)));
            }
        }
        m_y += height;
    }

    void footer()
    {
        // The total is known only after the counting pass, which is also why nothing is painted in
        // that pass.
        if (m_drawing)
            PaintAsBuiltPdfFoot(m_painter, m_device, m_page, m_job.draft,
                                QStringLiteral("Job %1, closure %2").arg(m_job.definition.name, m_closure.name),
                                m_pageNumber, m_pageCount);
    }

    // The painter, device, job and closure are held by reference and must outlive this object.
    QPainter &m_painter;
    QPagedPaintDevice &m_device;
    const TAsBuiltJob &m_job;
    const TAsBuiltClosure &m_closure;
    // From here to the metrics the order of declaration matters: members are initialised in this
    // order, and the page rectangle needs the dpi, while each metrics object needs its font.
    const int m_dpi;
    const QRect m_page;
    const TSpliceMatrix m_matrix;
    const QFont m_cellFont, m_boldFont;
    const QFontMetricsF m_cellMetrics, m_boldMetrics;
    // Settled in the constructor and left alone afterwards, so both passes wrap every text alike.
    QList<double> m_widths; // the splicer's columns, then a column per OTDR wavelength
    double m_rowHeight = 0;  // of a row on one line
    double m_cellHeight = 0; // of the row being laid out
    bool m_shortColours = false; // colour codes, with their legend, where the names leave no room
    TColourCodes m_codes;
    bool m_drawing = false;
    // The top of whatever is placed next, in device units from the top of the page's printable
    // area.
    double m_y = 0;
    int m_pageNumber = 1;
    int m_pageCount = 1;
};

} // namespace

QPageLayout AsBuiltPageLayout(AsBuiltPaper paper)
{
    return AsBuiltPaperLayout(paper);
}

// Closures come out in the order of the names given, not that of the job. A name the job lacks is
// passed over, and one given twice is printed twice.
void PaintAsBuilt(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job, const QStringList &closures)
{
    bool first = true;
    for (const QString &name : closures)
        for (const TAsBuiltClosure &closure : job.closures)
            if (closure.name == name) {
                // Painting counts its pages per closure, so each closure's footers start again at
                // page 1.
                TClosurePages(painter, device, job, closure).Paint(first);
                first = false;
            }
    if (first) {
        painter.setFont(Font(12));
        // The point given to drawText() is the text's baseline; at 0 the letters would stand above
        // the printable area, so it goes half an inch down.
        painter.drawText(QPointF(0, device.logicalDpiY() / 2.0), QStringLiteral("The job %1 has no closures.").arg(job.definition.name));
    }
}

void WriteAsBuiltPdf(const QString &path, const TAsBuiltJob &job, const QStringList &closures, AsBuiltPaper paper)
{
    // The painting is handed over as a callback that captures the job and the names by reference,
    // so it has to run before this call returns.
    WriteAsBuiltPdfFile(path, AsBuiltPageLayout(paper), QStringLiteral("Splice matrix - job %1").arg(job.definition.name),
                        [&](QPainter &painter, QPagedPaintDevice &device) { PaintAsBuilt(painter, device, job, closures); });
}
