/*
 * Shows the positions of a job with counts, OTDR figures and the customer's acceptance, narrowed
 * by a closure and a filter. Show() hands new data to the model and rebuilds the closure list,
 * then choose() applies both choices and rewrites the texts below the table. Changing either box
 * runs choose() again on the data already held. The window reads no archive itself: the Refresh
 * button emits a signal, and its receiver has to supply new data.
 */
#include "TFrmJobStatus.h"

#include "ColumnFit.h"
#include "JobStatusModel.h"
#include "JobStatusReport.h"
#include "OtdrStatusReport.h"
#include "Named.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// Qt::Window makes this a window of its own even when it has a parent, which then still owns it.
TFrmJobStatus::TFrmJobStatus(QWidget *parent) : QWidget(parent, Qt::Window), m_model(new TJobStatusModel(this))
{
    setObjectName(QStringLiteral("FrmJobStatus"));
    resize(1000, 600);
    auto *layout = new QVBoxLayout(this);
    auto *choices = new QHBoxLayout;
    CbBxClosure = Named(new QComboBox(this), "CbBxClosure");
    CbBxClosure->setMinimumContentsLength(12);
    CbBxFilter = Named(new QComboBox(this), "CbBxFilter");
    // The filter travels as the item's data and is cast back in choose(), so the labels and their
    // order can change freely.
    CbBxFilter->addItem(QStringLiteral("All positions"), int(StatusFilter::All));
    CbBxFilter->addItem(QStringLiteral("Rework list (fail, unknown)"), int(StatusFilter::Rework));
    CbBxFilter->addItem(QStringLiteral("Missing (planned)"), int(StatusFilter::Missing));
    BtnRefresh = Named(new QPushButton(QStringLiteral("&Refresh"), this), "BtnRefresh");
    choices->addWidget(new QLabel(QStringLiteral("Closure:"), this));
    choices->addWidget(CbBxClosure);
    choices->addWidget(new QLabel(QStringLiteral("Show:"), this));
    choices->addWidget(CbBxFilter);
    choices->addStretch(1);
    choices->addWidget(BtnRefresh);
    layout->addLayout(choices);
    TblPositions = Named(new QTableView(this), "TblPositions");
    TblPositions->setModel(m_model);
    TblPositions->setSelectionBehavior(QAbstractItemView::SelectRows);
    TblPositions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TblPositions->verticalHeader()->setVisible(false);
    TblPositions->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(TblPositions, 1);
    LblCounts = Named(new QLabel(this), "LblCounts");
    LblCounts->setWordWrap(true);
    layout->addWidget(LblCounts);
    LblAcceptance = Named(new QLabel(this), "LblAcceptance");
    LblAcceptance->setWordWrap(true);
    LblAcceptance->setTextFormat(Qt::PlainText); // comments are the customer's text, not markup
    layout->addWidget(LblAcceptance);
    // Connected after the filter's items were added: adding the first one changes the index, and
    // choose() would have run before the labels existed.
    connect(CbBxClosure, &QComboBox::currentIndexChanged, this, [this] { choose(); });
    connect(CbBxFilter, &QComboBox::currentIndexChanged, this, [this] { choose(); });
    connect(BtnRefresh, &QPushButton::clicked, this, &TFrmJobStatus::RefreshRequested);
}

void TFrmJobStatus::Show(const QString &job, const QList<TPositionState> &states,
                         const QHash<TJobPosition, QList<TPositionOtdr>> &otdr, std::optional<double> otdrLimitDb)
{
    m_job = job;
    m_otdrLimitDb = otdrLimitDb;
    m_model->SetOtdr(otdr);
    setWindowTitle(QStringLiteral("Job status: %1").arg(job));
    // Remembered by the item's data, not its index, because the list of closures may differ after
    // a refresh.
    const QString chosen = CbBxClosure->currentData().toString();
    {
        // Clearing and refilling would otherwise run choose() several times against the model's
        // old states. One call follows below, when everything is set.
        const QSignalBlocker quiet(CbBxClosure);
        CbBxClosure->clear();
        CbBxClosure->addItem(QStringLiteral("All closures"), QString());
        for (const TClosureCounts &closure : CountsByClosure(states))
            CbBxClosure->addItem(closure.closure, closure.closure);
        // findData() gives -1 when the closure is gone, and qMax turns that into 0, "All
        // closures".
        CbBxClosure->setCurrentIndex(qMax(0, CbBxClosure->findData(chosen)));
    }
    // Sized to the contents when a job is first shown (or was empty), not
    // on every refresh: widths the user set stay.
    const bool fit = job != m_shownJob || m_model->rowCount() == 0;
    // Set after the comparison above, which needs the former job, and before the next call.
    // SetStates() must also wait for it, as it tests the rows shown until now.
    m_shownJob = job;
    m_model->SetStates(states);
    choose();
    if (fit) {
        TblPositions->resizeColumnsToContents();
        // choose() has widened these columns already, but resizeColumnsToContents() has just set
        // them anew.
        widenOtdrColumns();
    }
}

void TFrmJobStatus::widenOtdrColumns()
{
    // The OTDR figures are never cut: their columns widen to every row's
    // (the view sizes to a thousand rows at most).
    for (int c = TJobStatusModel::kWhyColumn + 1; c < m_model->columnCount(); ++c)
        WidenColumnToContents(*TblPositions, *TblPositions->horizontalHeader(), c);
}

void TFrmJobStatus::choose()
{
    const QString closure = CbBxClosure->currentData().toString();
    m_model->SetClosure(closure);
    m_model->SetFilter(StatusFilter(CbBxFilter->currentData().toInt()));
    TStatusCounts total;
    // The total covers the whole job, whatever is chosen. "All closures" carries empty data, which
    // matches no named closure, so the total then stands alone.
    const QList<TClosureCounts> counts = CountsByClosure(m_model->All(), &total);
    QList<TClosureCounts> shown;
    for (const TClosureCounts &c : counts)
        if (c.closure == closure)
            shown.append(c);
    // The OTDR's verdicts on the positions shown.
    QHash<TJobPosition, QList<TPositionOtdr>> measured;
    // Takes the rows left by closure and filter, so the OTDR line follows both choices, while the
    // counts of positions ignore the filter.
    for (const TPositionState &state : m_model->Shown()) {
        const auto figures = m_model->OtdrFigures().constFind(state.position);
        if (figures != m_model->OtdrFigures().constEnd())
            measured.insert(state.position, *figures);
    }
    widenOtdrColumns();
    const QString otdr = OtdrCountLines(measured, m_otdrLimitDb).trimmed();
    LblCounts->setText(JobCountLines(shown, total).trimmed()
                       + (otdr.isEmpty() ? QString() : QStringLiteral("\nOTDR: ") + otdr));
    showAcceptance();
}

// Keeps the result so that choose() can show it again for another closure. Leaving out
// `unreadable` clears an earlier message. Show() does not reset it, so a new job needs a new call.
void TFrmJobStatus::ShowAcceptance(const QList<TClosureAcceptance> &acceptance, const QString &unreadable)
{
    m_acceptance = acceptance;
    m_acceptanceUnread = unreadable;
    showAcceptance();
}

void TFrmJobStatus::showAcceptance()
{
    if (!m_acceptanceUnread.isEmpty()) {
        LblAcceptance->setText(QStringLiteral("Acceptance by the customer cannot be read: %1").arg(m_acceptanceUnread));
        return;
    }
    const QString closure = CbBxClosure->currentData().toString();
    QStringList lines;
    for (const TClosureAcceptance &a : m_acceptance)
        if (closure.isEmpty() || a.closure == closure)
            lines << QStringLiteral("%1: %2").arg(a.closure, a.Text());
    if (lines.isEmpty())
        lines << (closure.isEmpty() ? QStringLiteral("no closure judged yet") : QStringLiteral("not judged yet"));
    // A single line follows the heading directly; two or more start on a line of their own below
    // it.
    LblAcceptance->setText(QStringLiteral("Acceptance by the customer: ")
                           + (lines.size() == 1 ? lines.first() : QLatin1Char('\n') + lines.join(QLatin1Char('\n'))));
}
