/*
 * Builds the window around the trace plot, the header fields and the event table, and fills all
 * three from one stored trace. A chosen file is read first and then goes through ShowTrace, which
 * a caller that already holds a trace can enter directly. ShowTrace stores the trace before it
 * refreshes the header and the events, since both read the member. Table rows and plot markers are
 * made in one loop and in the same order, so a row number serves as a marker index when the
 * selection changes.
 */
#include "TFrmOtdrTrace.h"

#include "AppError.h"
#include "Named.h"
#include "OtdrReport.h"
#include "SorReader.h"
#include "TraceView.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order here must match the texts list in showEvents, which fills the cells by position. The
// table's column count is taken from this list.
const QStringList kEventColumns{QStringLiteral("No."),         QStringLiteral("Distance"),
                                QStringLiteral("Type"),        QStringLiteral("Loss (dB)"),
                                QStringLiteral("Reflectance (dB)"), QStringLiteral("Slope (dB/km)"),
                                QStringLiteral("Comment")};

QTableWidgetItem *Cell(const QString &text, bool number)
{
    auto *item = new QTableWidgetItem(text);
    // The flags leave out Qt::ItemIsEditable, so a cell can be selected but not typed into.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

TFrmOtdrTrace::TFrmOtdrTrace(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FrmOtdrTrace"));
    setWindowTitle(QStringLiteral("OTDR traces"));

    BtnOpen = Named(new QPushButton(QStringLiteral("Open(&O)..."), this), "BtnOpen");
    LblFile = Named(new QLabel(QStringLiteral("No trace open"), this), "LblFile");
    LblFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LblChecksum = Named(new QLabel(this), "LblChecksum");
    ViewTrace = Named(new TTraceView(this), "ViewTrace");
    TblEvents = Named(new QTableWidget(0, int(kEventColumns.size()), this), "TblEvents");
    TblEvents->setHorizontalHeaderLabels(kEventColumns);
    TblEvents->verticalHeader()->hide();
    TblEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    TblEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    TblEvents->horizontalHeader()->setStretchLastSection(true);

    auto *headerBox = Named(new QGroupBox(QStringLiteral("Header"), this), "GrpHeader");
    auto *header = new QFormLayout(headerBox);
    // An empty trace is enough here, as only the labels are used; the values stay blank until
    // showHeader fills them. A field whose label was not created here is skipped there.
    for (const TOtdrField &field : HeaderFields(TSorTrace{})) {
        auto *value = new QLabel(headerBox);
        // The object name is the key by which showHeader and HeaderValue find the label again, for
        // example "LblHeader Cable id". Changing the prefix means changing it in all three places.
        value->setObjectName(QStringLiteral("LblHeader ") + field.label);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        header->addRow(field.label + QLatin1Char(':'), value);
    }
    headerBox->setMinimumWidth(340);

    auto *top = new QHBoxLayout;
    top->addWidget(BtnOpen);
    top->addWidget(LblFile, 1);
    top->addWidget(LblChecksum);

    auto *upper = new QSplitter(Qt::Horizontal, this);
    upper->addWidget(ViewTrace);
    upper->addWidget(headerBox);
    upper->setStretchFactor(0, 4);
    upper->setStretchFactor(1, 1);
    upper->setChildrenCollapsible(false);
    auto *split = Named(new QSplitter(Qt::Vertical, this), "SplitterTrace");
    split->addWidget(upper);
    split->addWidget(TblEvents);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    // Room for a typical trace's list of events under it.
    split->setSizes({460, 240});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    connect(BtnOpen, &QPushButton::clicked, this, Guarded([this] { ChooseFile(); }));
    // The selected row is passed on as an index into the plot's markers, and an empty selection
    // becomes -1, which unmarks. Whole rows are selected, so the first item is enough to tell the
    // row.
    connect(TblEvents, &QTableWidget::itemSelectionChanged, this, Guarded([this] {
                const QList<QTableWidgetItem *> selected = TblEvents->selectedItems();
                ViewTrace->SelectMarker(selected.isEmpty() ? -1 : selected.first()->row());
            }));
    auto *close = new QShortcut(QKeySequence::Cancel, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    resize(1200, 720);
    // With the focus on the plot, its zoom and pan keys work as soon as the window opens.
    ViewTrace->setFocus();
}

void TFrmOtdrTrace::ChooseFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open OTDR trace"), m_folder,
                                                      QStringLiteral("OTDR traces (*.sor *.SOR);;All files (*)"));
    // A cancelled dialog returns an empty path, and the window then stays as it was.
    if (!path.isEmpty())
        OpenFile(path);
}

void TFrmOtdrTrace::OpenFile(const QString &path)
{
    // Reading comes before any member or widget changes, so an exception leaves the former trace
    // and the remembered folder in place.
    TSorTrace trace = ReadSorFile(path);
    m_folder = QFileInfo(path).absolutePath();
    ShowTrace(std::move(trace), QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

void TFrmOtdrTrace::ShowTrace(TSorTrace trace, const QString &name, const QList<TClosureMark> &closures)
{
    m_trace = std::move(trace);
    LblFile->setText(name);
    setWindowTitle(QStringLiteral("OTDR traces - %1").arg(QFileInfo(name).fileName()));
    LblChecksum->setText(QStringLiteral("Checksum %1").arg(ChecksumText(m_trace.checksum)));
    showHeader();
    showEvents();
    // SetTrace does not touch the closure marks, so they are set on each call; the default empty
    // list removes those of the trace shown before.
    ViewTrace->SetClosureMarks(closures);
}

QString TFrmOtdrTrace::HeaderValue(const QString &label) const
{
    // The search goes down through the children, which it must, as the labels belong to the group
    // box and not directly to the window. An unknown label gives a null QString.
    const auto *value = findChild<QLabel *>(QStringLiteral("LblHeader ") + label);
    return value ? value->text() : QString();
}

void TFrmOtdrTrace::showHeader()
{
    for (const TOtdrField &field : HeaderFields(m_trace))
        if (auto *value = findChild<QLabel *>(QStringLiteral("LblHeader ") + field.label))
            value->setText(field.value);
}

void TFrmOtdrTrace::showEvents()
{
    const QList<TOtdrEventRow> rows = EventRows(m_trace);
    QList<TTraceMarker> markers;
    // Refilling must not reach the selection handler: until SetTrace runs on the last line, the
    // plot still holds the former trace's markers, and a row number would pick one of those.
    const QSignalBlocker quiet(TblEvents);
    TblEvents->clearContents();
    TblEvents->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const TOtdrEventRow &row = rows[r];
        // One marker is added per row, without exception, to keep markers[r] and table row r the
        // same event.
        markers.append({row.number, row.distanceM, row.kind});
        const QStringList texts{QString::number(row.number),
                                DistanceText(row.distanceM),
                                EventKindName(row.kind),
                                QString::number(row.spliceLossDb, 'f', 3),
                                row.hasReflectance ? QString::number(row.reflectanceDb, 'f', 3) : QStringLiteral("-"),
                                QString::number(row.slopeDbPerKm, 'f', 3),
                                row.comment};
        // Columns 2 and 6, the type and the comment, are text and keep the default alignment; the
        // others are aligned right as numbers.
        for (int c = 0; c < texts.size(); ++c)
            TblEvents->setItem(r, c, Cell(texts[c], c != 2 && c != 6));
    }
    TblEvents->resizeColumnsToContents();
    ViewTrace->SetTrace(CurveOf(m_trace), markers);
}
