/*
 * Lays out the splice matrix window and fills it with what it is given. Show sets the job and
 * closure, the closure list, the tree and the summary; ShowPhotos and ShowAcceptance fill the
 * strip and the label above. What the user does leaves as signals: choosing a closure, opening a
 * record, printing, adding photos and refreshing are only requested here. The buttons and the
 * acceptance text depend on the closure the last Show stored.
 */
#include "TFrmSpliceMatrix.h"

#include "ColumnFit.h"
#include "JobStatusReport.h"
#include "Named.h"
#include "PhotoStrip.h"
#include "SpliceMatrixModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

TFrmSpliceMatrix::TFrmSpliceMatrix(QWidget *parent)
    : QWidget(parent, Qt::Window), m_model(new TSpliceMatrixModel(this))
{
    setObjectName(QStringLiteral("FrmSpliceMatrix"));
    resize(1280, 760);
    auto *layout = new QVBoxLayout(this);
    LblAcceptance = Named(new QLabel(this), "LblAcceptance");
    LblAcceptance->setWordWrap(true);
    LblAcceptance->setTextFormat(Qt::PlainText); // a comment is the customer's text, not markup
    layout->addWidget(LblAcceptance);
    auto *split = new QSplitter(this);
    auto *left = new QWidget(split);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    LstClosures = Named(new QListWidget(left), "LstClosures");
    auto *closuresLabel = new QLabel(QStringLiteral("&Closures:"), left);
    closuresLabel->setBuddy(LstClosures);
    leftLayout->addWidget(closuresLabel);
    leftLayout->addWidget(LstClosures, 1);
    TreeMatrix = Named(new QTreeView(split), "TreeMatrix");
    TreeMatrix->setModel(m_model);
    TreeMatrix->setUniformRowHeights(true);
    TreeMatrix->setAlternatingRowColors(true);
    TreeMatrix->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeMatrix->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeMatrix->setExpandsOnDoubleClick(false); // a double-click opens the record
    TreeMatrix->header()->setStretchLastSection(false);
    split->addWidget(left);
    split->addWidget(TreeMatrix);
    split->setStretchFactor(1, 1);
    split->setSizes({150, 1100});
    layout->addWidget(split, 1);
    StripPhotos = Named(new TPhotoStrip(this), "StripPhotos");
    // Hidden until SetPhotos is given at least one photo.
    StripPhotos->setVisible(false);
    layout->addWidget(StripPhotos);
    auto *bottom = new QHBoxLayout;
    LblSummary = Named(new QLabel(this), "LblSummary");
    LblSummary->setWordWrap(true);
    BtnPrint = Named(new QPushButton(QStringLiteral("&Print..."), this), "BtnPrint");
    BtnRefresh = Named(new QPushButton(QStringLiteral("&Refresh"), this), "BtnRefresh");
    bottom->addWidget(LblSummary, 1);
    BtnAddPhotos = Named(new QPushButton(QStringLiteral("Add p&hotos..."), this), "BtnAddPhotos");
    bottom->addWidget(BtnAddPhotos);
    bottom->addWidget(BtnPrint);
    bottom->addWidget(BtnRefresh);
    layout->addLayout(bottom);
    // An empty text means no current item, and the closure already shown needs no new read. The
    // window keeps showing the old closure until Show is called with the new one.
    connect(LstClosures, &QListWidget::currentTextChanged, this, [this](const QString &closure) {
        if (!closure.isEmpty() && closure != m_closure)
            emit ClosureChosen(closure);
    });
    connect(TreeMatrix, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) { open(index); });
    connect(TreeMatrix, &QTreeView::activated, this, [this](const QModelIndex &index) { open(index); });
    connect(BtnRefresh, &QPushButton::clicked, this, &TFrmSpliceMatrix::RefreshRequested);
    // Without a closure, before the first Show or for a job that has none, the button does
    // nothing.
    connect(BtnPrint, &QPushButton::clicked, this, [this] {
        if (!m_closure.isEmpty())
            emit PrintRequested(m_closure);
    });
    connect(BtnAddPhotos, &QPushButton::clicked, this, [this] {
        if (!m_closure.isEmpty())
            emit AddPhotosRequested(m_closure, ChosenTray());
    });
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

// Fills the window from one matrix. An empty closure stands for a job without closures. It must
// run before ShowAcceptance, which goes by the closure stored here.
void TFrmSpliceMatrix::Show(const QStringList &closures, const TSpliceMatrix &matrix)
{
    m_job = matrix.job;
    m_closure = matrix.closure;
    setWindowTitle(matrix.closure.isEmpty() ? QStringLiteral("Splice matrix: %1").arg(matrix.job)
                                            : QStringLiteral("Splice matrix: %1, %2").arg(matrix.job, matrix.closure));
    {
        // Refilling the list and setting its current item would otherwise signal as if the user
        // had chosen a closure. The block ends with the scope, so later choices are heard again.
        const QSignalBlocker quiet(LstClosures);
        QStringList listed;
        for (int i = 0; i < LstClosures->count(); ++i)
            listed << LstClosures->item(i)->text();
        // An unchanged list is left alone, which keeps its scroll position through a refresh.
        if (listed != closures) {
            LstClosures->clear();
            LstClosures->addItems(closures);
        }
        const QList<QListWidgetItem *> current = LstClosures->findItems(matrix.closure, Qt::MatchExactly);
        if (!current.isEmpty())
            LstClosures->setCurrentItem(current.first());
    }
    // Where the reader was stays in view when the matrix is read again.
    const int scrolled = TreeMatrix->verticalScrollBar()->value();
    // This and the fit test compare with the matrix still in the model, so both must come before
    // SetMatrix replaces it.
    const bool same = m_model->Matrix().closure == matrix.closure && m_model->Matrix().job == matrix.job;
    // Sized to the first closure of a job only: measuring every cell costs
    // more than reading the closure, and widths the user set stay.
    const bool fit = m_model->Matrix().job != matrix.job || m_model->rowCount() == 0;
    m_model->SetMatrix(matrix);
    // Spanning belongs to the rows just removed, so it is set anew for each tray; it lets the
    // tray's title run across the columns.
    for (int t = 0; t < m_model->rowCount(); ++t)
        TreeMatrix->setFirstColumnSpanned(t, QModelIndex(), true);
    // New rows start collapsed. Expanding comes before the sizing below, because a tree view
    // measures only rows that are laid out, not those under a collapsed parent.
    TreeMatrix->expandAll();
    if (fit)
        for (int c = 0; c < m_model->columnCount(); ++c)
            TreeMatrix->resizeColumnToContents(c);
    // Another closure's figures may be wider than the first's (or the
    // first had none): the OTDR columns widen to every closure's, never cut.
    for (int c = TSpliceMatrixModel::ColumnCount; c < m_model->columnCount(); ++c)
        WidenColumnToContents(*TreeMatrix, *TreeMatrix->header(), c);
    // Only for the same job and closure, as the old position means nothing in another tree. If
    // there are fewer rows now, the scroll bar limits the value to its range.
    if (same)
        TreeMatrix->verticalScrollBar()->setValue(scrolled);
    QString summary = QStringLiteral("The job %1 has no closures yet.").arg(matrix.job);
    if (!matrix.closure.isEmpty()) {
        // The closure is passed as the only entry and its counts also as the total; just the first
        // line of the result is kept.
        summary = JobCountLines({TClosureCounts{matrix.closure, matrix.counts}}, matrix.counts).section(QLatin1Char('\n'), 0, 0);
        if (!matrix.location.isEmpty())
            summary += QStringLiteral(" (at %1)").arg(matrix.location);
    }
    LblSummary->setText(summary + QStringLiteral(". Double-click a row (or press Enter) to view its record."));
}

void TFrmSpliceMatrix::ShowPhotos(const QList<TJobPhoto> &photos)
{
    StripPhotos->SetPhotos(photos);
}

// The cases are tried in order: a read error wins over everything, then no closure (the label is
// hidden), then no verdict yet, then the verdict itself.
void TFrmSpliceMatrix::ShowAcceptance(const TClosureAcceptance &acceptance, const QString &unreadable)
{
    QString text;
    bool open = false;
    if (!unreadable.isEmpty()) {
        text = QStringLiteral("Acceptance by the customer cannot be read: %1").arg(unreadable);
    } else if (m_closure.isEmpty()) {
        text.clear();
    } else if (!acceptance.last) {
        text = QStringLiteral("Not judged by the customer yet.");
    } else {
        // "Accepted by X on ...", "Rejected by X on ...: comment",
        // "Re-opened: a record was placed on ... after it was accepted by ...".
        text = acceptance.Text();
        // Needs a text that is not empty, so Text() must return something whenever there is a last
        // verdict.
        text[0] = text.at(0).toUpper();
        // True for a verdict that does not stand as accepted, so both a rejected and a re-opened
        // closure show bold and red. One not judged yet keeps the plain style.
        open = !acceptance.Accepted();
    }
    LblAcceptance->setText(text);
    LblAcceptance->setVisible(!text.isEmpty());
    // What still needs the crew stands out; an accepted closure does not.
    QFont font = LblAcceptance->font();
    font.setBold(open);
    LblAcceptance->setFont(font);
    // The empty style sheet takes away the red left by a closure shown before.
    LblAcceptance->setStyleSheet(open ? QStringLiteral("color: #b00000;") : QString());
}

// The tray number for new photos, or 0 for the closure as a whole when no row is current. This is
// the tray's own number, not its place in the tree: an earlier attempt in the second tray climbs
// two levels to row 1, and the number of trays.at(1) is returned.
int TFrmSpliceMatrix::ChosenTray() const
{
    QModelIndex index = TreeMatrix->currentIndex();
    if (!index.isValid())
        return 0;
    while (index.parent().isValid()) // a slot or an attempt: its tray
        index = index.parent();
    // Top-level rows stand in the order of the matrix's trays, so the row serves as the index.
    const QList<TMatrixTray> &trays = m_model->Matrix().trays;
    return index.row() < trays.size() ? trays.at(index.row()).number : 0;
}

// A tray, or a slot without a record, has no attempt, so opening it does nothing. The signal
// carries the attempt found in the model's copy.
void TFrmSpliceMatrix::open(const QModelIndex &index)
{
    if (const TMatrixAttempt *attempt = m_model->AttemptAt(index))
        emit RecordRequested(*attempt);
}
