#include "AsBuiltPdf.h"

#include "AppError.h"
#include "JobStatusReport.h"
#include "OtdrStatusReport.h"
#include "SpliceMatrix.h"
#include "SpliceReport.h"
#include "UAddrDef.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <array>

namespace {

constexpr int kDpi = 300;
const QColor kFailRow = QColor::fromRgb(kFailRowRgb);
const QColor kFailText = QColor::fromRgb(kFailTextRgb);
const QColor kStripe(0xF4, 0xF4, 0xF4);
const QColor kHeaderFill(0xE0, 0xE0, 0xE0);

QFont Font(double points, bool bold = false)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    // Ligatures ("fi" as one glyph) would make the words that pdftotext or
    // a search in the PDF finds differ from the words shown.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// The table's columns; a side's colours take two swatches and their names.
enum Column { Slot, CableA, FibreA, ColoursA, CableB, FibreB, ColoursB, Loss, Verdict, Attempts, Record, Technician, Date, ColumnCount };
// Widths in parts of the page's width.
constexpr std::array<double, ColumnCount> kWidths{3.5, 6, 4.5, 13, 6, 4.5, 13, 5, 6, 5.5, 14, 8, 11};
// Then, where the job has OTDR traces, a column per wavelength: "0.100 /
// 0.120 = 0.110 fail".
constexpr double kOtdrWidth = 17;

QString ColumnTitle(int column)
{
    static const std::array<const char *, ColumnCount> titles{
        "Slot", "Cable A", "Fibre A", "Tube / fibre colour A", "Cable B", "Fibre B", "Tube / fibre colour B",
        "Loss (dB)", "Verdict", "Attempts", "Record", "Technician", "Date"};
    return QString::fromLatin1(titles[static_cast<size_t>(column)]);
}

// "Pass", "Fail", "Planned": the status as a word that stands out in a
// sentence, never by colour alone.
QString VerdictText(PositionStatus status)
{
    QString word = PositionStatusText(status);
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    return word;
}

class TClosurePages
{
public:
    TClosurePages(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job, const TAsBuiltClosure &closure)
        : m_painter(painter), m_device(device), m_job(job), m_closure(closure), m_dpi(device.logicalDpiX()),
          m_page(device.pageLayout().paintRectPixels(m_dpi)),
          m_matrix(BuildSpliceMatrix(job.definition, closure.name, closure.states, job.otdr))
    {
        const QFontMetricsF metrics(Font(7), &m_device);
        m_rowHeight = metrics.height() * 1.5;
        QList<double> parts(kWidths.begin(), kWidths.end());
        for (qsizetype i = 0; i < m_matrix.otdrWavelengths.size(); ++i)
            parts << kOtdrWidth;
        double all = 0;
        for (double w : parts)
            all += w;
        for (double w : parts)
            m_widths << m_page.width() * w / all;
    }

    // Lays the pages out without drawing, to count them, then draws.
    void Paint(bool firstOfDevice)
    {
        m_drawing = false;
        layOut();
        m_pageCount = m_pageNumber;
        m_drawing = true;
        if (!firstOfDevice && !m_device.newPage())
            throw EAppError(QStringLiteral("Cannot start a page for closure %1").arg(m_closure.name));
        layOut();
    }

private:
    double Mm(double mm) const { return mm / 25.4 * m_dpi; }
    double pad() const { return Mm(0.8); }
    double footHeight() const { return QFontMetricsF(Font(7), &m_device).height() * 1.8; }
    double bottom() const { return m_page.height() - footHeight(); }

    void layOut()
    {
        m_pageNumber = 1;
        m_y = 0;
        titleBlock();
        for (const TMatrixTray &tray : m_matrix.trays)
            trayTable(tray);
        if (m_matrix.trays.isEmpty())
            line(QStringLiteral("No positions: the plan has none here and nothing was placed."), Font(9));
        summary();
        signatures();
        footer();
    }

    void newPage()
    {
        footer();
        if (m_drawing && !m_device.newPage())
            throw EAppError(QStringLiteral("Cannot start page %1 of closure %2").arg(m_pageNumber + 1).arg(m_closure.name));
        ++m_pageNumber;
        m_y = 0;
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
        if (m_y + height > bottom())
            newPage();
    }

    void line(const QString &text, const QFont &font, const QColor &colour = Qt::black)
    {
        const double height = QFontMetricsF(font, &m_device).height() * 1.25;
        need(height);
        if (m_drawing) {
            m_painter.setFont(font);
            m_painter.setPen(colour);
            m_painter.drawText(QRectF(0, m_y, m_page.width(), height), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        m_y += height;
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
        if (!m_matrix.otdrWavelengths.isEmpty())
            fields << QPair<QString, QString>{QStringLiteral("OTDR"),
                            QStringLiteral("loss from A to B / from B to A = two-way average, then its verdict; limit %1")
                                .arg(m_job.otdr.limitDb ? QStringLiteral("%1 dB").arg(*m_job.otdr.limitDb)
                                                        : QStringLiteral("none set"))};
        const QFont label = Font(9, true), value = Font(9);
        const double height = QFontMetricsF(value, &m_device).height() * 1.25;
        for (const auto &[name, text] : fields) {
            need(height);
            if (m_drawing) {
                m_painter.setPen(Qt::black);
                m_painter.setFont(label);
                m_painter.drawText(QRectF(0, m_y, Mm(35), height), Qt::AlignLeft | Qt::AlignVCenter, name + u':');
                m_painter.setFont(value);
                m_painter.drawText(QRectF(Mm(35), m_y, m_page.width() - Mm(35), height), Qt::AlignLeft | Qt::AlignVCenter,
                                   text);
            }
            m_y += height;
        }
        m_y += Mm(3);
    }

    double headerHeight() const { return QFontMetricsF(Font(7, true), &m_device).height() * 1.6; }

    void tableHeader()
    {
        const double height = headerHeight();
        if (m_drawing) {
            m_painter.fillRect(QRectF(0, m_y, m_page.width(), height), kHeaderFill);
            m_painter.setPen(Qt::black);
            m_painter.setFont(Font(7, true));
            double x = 0;
            for (int c = 0; c < m_widths.size(); ++c) {
                const QString title = c < ColumnCount
                                          ? ColumnTitle(c)
                                          : QStringLiteral("OTDR %1 nm (dB)").arg(m_matrix.otdrWavelengths.value(c - ColumnCount));
                m_painter.drawText(QRectF(x + pad(), m_y, m_widths.at(c) - pad() * 2, height),
                                   Qt::AlignLeft | Qt::AlignVCenter, title);
                x += m_widths.at(c);
            }
        }
        m_y += height;
    }

    void trayTable(const TMatrixTray &tray)
    {
        const QFont heading = Font(10, true);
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
            if (m_y + m_rowHeight > bottom()) {
                newPage();
                line(QStringLiteral("Tray %1 (continued)").arg(tray.number), heading);
                tableHeader();
                onPage = 0;
            }
            if (m_drawing)
                row(s, onPage);
            m_y += m_rowHeight;
            ++onPage;
        }
        m_y += Mm(3);
    }

    QRectF cell(int column) const
    {
        double x = 0;
        for (int c = 0; c < column; ++c)
            x += m_widths.at(c);
        return QRectF(x + pad(), m_y, m_widths.at(column) - pad() * 2, m_rowHeight);
    }

    void text(int column, const QString &value, Qt::Alignment align = Qt::AlignLeft)
    {
        const QRectF box = cell(column);
        const QString shown = QFontMetricsF(m_painter.font(), &m_device).elidedText(value, Qt::ElideRight, box.width());
        m_painter.drawText(box, align | Qt::AlignVCenter, shown);
    }

    // A swatch as the matrix window draws it: the colour, and a striped
    // colour's stripe across its middle.
    void swatch(const QRectF &box, const TColourSwatch &colour)
    {
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(QColor::fromRgb(colour.fill));
        m_painter.drawRect(box);
        if (colour.striped) {
            m_painter.setBrush(QColor::fromRgb(colour.stripe));
            m_painter.drawRect(QRectF(box.left(), box.center().y() - box.height() / 6, box.width(), box.height() / 3));
        }
        m_painter.setBrush(Qt::NoBrush);
        m_painter.setPen(QPen(Qt::black, Mm(0.1)));
        m_painter.drawRect(box);
    }

    // Two swatches, the tube's and the fibre's, then their names.
    void colours(int column, const TMatrixSide &side)
    {
        if (side.fibre <= 0)
            return;
        const QRectF box = cell(column);
        const double size = m_rowHeight * 0.62;
        const double top = box.top() + (m_rowHeight - size) / 2;
        double x = box.left();
        for (const TColourSwatch *colour : {&side.tubeColour, &side.fibreColour}) {
            swatch(QRectF(x, top, size, size), *colour);
            x += size + Mm(0.6);
        }
        m_painter.setPen(Qt::black);
        const QRectF names(x + Mm(0.4), box.top(), box.right() - x - Mm(0.4), m_rowHeight);
        m_painter.drawText(names, Qt::AlignLeft | Qt::AlignVCenter,
                           QFontMetricsF(m_painter.font(), &m_device)
                               .elidedText(QStringLiteral("T%1 %2 / %3")
                                               .arg(side.tube)
                                               .arg(side.tubeColour.name, side.fibreColour.name),
                                           Qt::ElideRight, names.width()));
    }

    void row(const TMatrixRow &s, int onPage)
    {
        const bool fail = s.status == PositionStatus::Fail;
        if (fail)
            m_painter.fillRect(QRectF(0, m_y, m_page.width(), m_rowHeight), kFailRow);
        else if (onPage % 2 == 1)
            m_painter.fillRect(QRectF(0, m_y, m_page.width(), m_rowHeight), kStripe);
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
        mark.adjust(-pad() / 2, m_rowHeight * 0.12, pad() / 2, -m_rowHeight * 0.12);
        m_painter.fillRect(mark, QColor::fromRgb(StatusColour(s.status)));
        m_painter.setFont(Font(7, fail));
        m_painter.setPen(fail ? kFailText : Qt::black);
        text(Verdict, VerdictText(s.status));
        m_painter.setFont(Font(7));
        for (qsizetype i = 0; i < m_matrix.otdrWavelengths.size(); ++i)
            if (const TPositionOtdr *f = s.Otdr(m_matrix.otdrWavelengths.at(i))) {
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
        for (int i = 0; i < kPositionStatusCount; ++i)
            if (total.byStatus[static_cast<size_t>(i)] > 0)
                parts << QStringLiteral("%1 %2").arg(CountText(total.byStatus[static_cast<size_t>(i)]),
                                                     PositionStatusText(PositionStatus(i)));
        qint64 attempts = 0, resplices = 0;
        for (const TPositionState &s : m_closure.states) {
            attempts += s.attempts.size();
            resplices += s.attempts.size() > 1 ? 1 : 0;
        }
        m_y += Mm(2);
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
        need(height);
        const double width = m_page.width() / 3;
        const QStringList labels{QStringLiteral("Spliced by"), QStringLiteral("Checked by"), QStringLiteral("Date")};
        if (m_drawing) {
            m_painter.setFont(Font(9, true));
            for (int i = 0; i < labels.size(); ++i) {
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
        if (!m_drawing)
            return;
        m_painter.setPen(Qt::black);
        m_painter.setFont(Font(7));
        const QRectF foot(0, m_page.height() - footHeight() / 1.8, m_page.width(), footHeight() / 1.8);
        m_painter.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("Job %1, closure %2").arg(m_job.definition.name, m_closure.name));
        m_painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                           QStringLiteral("Page %1 of %2").arg(m_pageNumber).arg(m_pageCount));
    }

    QPainter &m_painter;
    QPagedPaintDevice &m_device;
    const TAsBuiltJob &m_job;
    const TAsBuiltClosure &m_closure;
    const int m_dpi;
    const QRect m_page;
    const TSpliceMatrix m_matrix;
    QList<double> m_widths; // the splicer's columns, then a column per OTDR wavelength
    double m_rowHeight = 0;
    bool m_drawing = false;
    double m_y = 0;
    int m_pageNumber = 1;
    int m_pageCount = 1;
};

} // namespace

QPageLayout AsBuiltPageLayout()
{
    return SpliceReportPageLayout();
}

void PaintAsBuilt(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job, const QStringList &closures)
{
    bool first = true;
    for (const QString &name : closures)
        for (const TAsBuiltClosure &closure : job.closures)
            if (closure.name == name) {
                TClosurePages(painter, device, job, closure).Paint(first);
                first = false;
            }
    if (first) {
        painter.setFont(Font(12));
        painter.drawText(QPointF(0, device.logicalDpiY() / 2.0), QStringLiteral("The job %1 has no closures.").arg(job.definition.name));
    }
}

void WriteAsBuiltPdf(const QString &path, const TAsBuiltJob &job, const QStringList &closures)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw EAppError(QStringLiteral("A PDF needs the graphical libraries; none were started"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EAppError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(kDpi);
        writer.setPageLayout(AsBuiltPageLayout());
        writer.setTitle(QStringLiteral("Splice matrix - job %1").arg(job.definition.name));
        writer.setCreator(QStringLiteral("FusionSplicer"));
        QPainter painter;
        if (!painter.begin(&writer))
            throw EAppError(QStringLiteral("Cannot start the PDF %1").arg(QDir::toNativeSeparators(path)));
        try {
            PaintAsBuilt(painter, writer, job, closures);
        } catch (...) {
            painter.end();
            throw;
        }
        if (!painter.end())
            throw EAppError(QStringLiteral("Cannot finish the PDF %1").arg(QDir::toNativeSeparators(path)));
    }
    if (!file.flush() || file.error() != QFile::NoError)
        throw EAppError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}
