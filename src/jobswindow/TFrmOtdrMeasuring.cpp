/*
 * Edits a job's OTDR limit, link budget, match tolerance and closure distances in one dialog and
 * turns the entries into a TOtdrMeasuring. The constructor fills the boxes from the job as last
 * read and keeps its distances in m_distanceM. Measuring parses the boxes and hands back the
 * distances whose parsed value differs from that copy. It runs once when OK is pressed, as a
 * check, and again when the caller fetches the result. Nothing is stored here; that is up to the
 * caller.
 */
#include "TFrmOtdrMeasuring.h"

#include "AppError.h"
#include "JobTraceStore.h"
#include "Named.h"
#include "SettingsDialogFrame.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>


namespace {

// Empty or "none": not given.
std::optional<double> NumberOrNone(const QString &entered, bool aboveZero, const QString &what)
{
    // The parser's message does not say which box it is about, so it is caught and thrown again as
    // the same type with the field's name in front. The dialog has many number fields, and the
    // user could not tell them apart otherwise.
    try {
        return ::NumberOrNone(entered, aboveZero);
    } catch (const EAppError &e) {
        throw EAppError(QStringLiteral("%1 %2.").arg(what, e.message()));
    }
}

QTableWidgetItem *Fixed(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Clears the edit flag alone, so the cell can still be selected. The table opens cells on
    // every edit trigger, and without this the closure names, which Measuring uses as keys, could
    // be overtyped.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QLineEdit *BudgetEdit(QWidget *parent, const char *name, const QString &text, const QString &placeholder)
{
    auto *edit = Named(new QLineEdit(parent), name);
    edit->setPlaceholderText(placeholder);
    edit->setText(text);
    return edit;
}

// A part of the budget: empty is 0.
double BudgetPart(const QLineEdit *edit, const QString &what)
{
    return NumberOrNone(edit->text(), false, QStringLiteral("The link budget's %1").arg(what)).value_or(0);
}

QDoubleSpinBox *ToleranceBox(QWidget *parent, const char *name, double maximum, const QString &suffix, double value)
{
    auto *box = Named(new QDoubleSpinBox(parent), name);
    // Range and decimals are set before the value because a QDoubleSpinBox clips and rounds at
    // setValue: with the default range a tolerance of 250 m would become 99.99. One decimal means
    // a stored 2.34 is shown, and given back, as 2.3.
    box->setRange(0, maximum);
    box->setDecimals(1);
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}

} // namespace

TFrmOtdrMeasuring::TFrmOtdrMeasuring(const TJobDefinition &job, const TJobOtdr &otdr, const TMatchSettings &tolerance,
                                     QWidget *parent)
    : QDialog(parent, SettingsDialogFlags()), m_distanceM(otdr.closureDistanceM)
{
    setObjectName(QStringLiteral("FrmOtdrMeasuring"));
    setWindowTitle(QStringLiteral("Distances and limit: %1").arg(job.name));
    resize(520, 460);
    EdtLimit = Named(new QLineEdit(this), "EdtLimit");
    EdtLimit->setPlaceholderText(QStringLiteral("none"));
    if (otdr.limitDb)
        EdtLimit->setText(QString::number(*otdr.limitDb));
    const TLinkBudget &budget = otdr.budget;
    // Either the one figure or the parts are filled in, never both. A budget with linkDb set
    // leaves the three part boxes empty, so opening the dialog and pressing OK does not run into
    // the "not both" check in Measuring.
    const bool parts = budget.IsSet() && !budget.linkDb;
    EdtBudgetLink = BudgetEdit(this, "EdtBudgetLink", budget.linkDb ? QString::number(*budget.linkDb) : QString(),
                               QStringLiteral("none"));
    EdtBudgetPerKm = BudgetEdit(this, "EdtBudgetPerKm", parts ? QString::number(budget.perKmDb) : QString(),
                                QStringLiteral("0"));
    EdtBudgetPerSplice = BudgetEdit(this, "EdtBudgetPerSplice", parts ? QString::number(budget.perSpliceDb) : QString(),
                                    QStringLiteral("0"));
    EdtBudgetConnectors = BudgetEdit(this, "EdtBudgetConnectors", parts ? ConnectorsText(budget) : QString(),
                                     QStringLiteral("2x0.5 or 1.2"));
    SpnBxPercent = ToleranceBox(this, "SpnBxPercent", 100, QStringLiteral(" %"), tolerance.tolerancePercent);
    SpnBxMinM = ToleranceBox(this, "SpnBxMinM", 100000, QStringLiteral(" m"), tolerance.toleranceMinM);

    // One row per closure in the job's order. Rows are not added or removed later, so Measuring
    // can walk them and take each closure's name from the first column.
    TblDistances = Named(new QTableWidget(static_cast<int>(job.closures.size()), 3, this), "TblDistances");
    TblDistances->setHorizontalHeaderLabels(
        {QStringLiteral("Closure"), QStringLiteral("Location"), QStringLiteral("Distance from A (m)")});
    TblDistances->verticalHeader()->setVisible(false);
    TblDistances->horizontalHeader()->setStretchLastSection(true);
    TblDistances->setEditTriggers(QAbstractItemView::AllEditTriggers);
    for (int row = 0; row < job.closures.size(); ++row) {
        const TJobClosure &closure = job.closures.at(row);
        TblDistances->setItem(row, ClosureColumn, Fixed(closure.name));
        TblDistances->setItem(row, LocationColumn, Fixed(closure.location));
        // A closure without a stored distance gets an empty cell, not a 0, as 0 would be a
        // distance at the A end.
        const auto known = m_distanceM.constFind(closure.name);
        TblDistances->setItem(row, DistanceColumn,
                              new QTableWidgetItem(known == m_distanceM.constEnd() ? QString() : QString::number(*known)));
    }
    TblDistances->resizeColumnsToContents();
    TblDistances->setCurrentCell(0, DistanceColumn);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("OTDR &limit (dB, two-way average per splice):"), EdtLimit);
    auto *budgetRow = new QHBoxLayout;
    budgetRow->addWidget(EdtBudgetLink);
    budgetRow->addWidget(new QLabel(QStringLiteral("dB a link, or"), this));
    budgetRow->addWidget(EdtBudgetPerKm);
    budgetRow->addWidget(new QLabel(QStringLiteral("dB/km +"), this));
    budgetRow->addWidget(EdtBudgetPerSplice);
    budgetRow->addWidget(new QLabel(QStringLiteral("dB a splice + connectors"), this));
    budgetRow->addWidget(EdtBudgetConnectors);
    auto *budgetLabel = new QLabel(QStringLiteral("Link &budget (end to end):"), this);
    // The row's field is a layout of several boxes, for which QFormLayout sets no buddy, so the
    // label's shortcut key has to be pointed at the first box by hand.
    budgetLabel->setBuddy(EdtBudgetLink);
    form->addRow(budgetLabel, budgetRow);
    auto *tolerances = new QHBoxLayout;
    tolerances->addWidget(SpnBxPercent);
    tolerances->addWidget(new QLabel(QStringLiteral("of the distance, or at least"), this));
    tolerances->addWidget(SpnBxMinM);
    auto *toleranceLabel = new QLabel(QStringLiteral("&Event at a closure within:"), this);
    toleranceLabel->setBuddy(SpnBxPercent);
    form->addRow(toleranceLabel, tolerances);
    auto *distancesLabel = new QLabel(
        QStringLiteral("Closures' &distances from their cable's A end (empty: not known; the plan's distance_m "
                       "column fills them too):"),
        this);
    distancesLabel->setWordWrap(true);
    distancesLabel->setBuddy(TblDistances);

    auto *buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "BtnBox");
    // A value that is no number says so, and the dialog stays open with
    // what was typed.
    connect(buttons, &QDialogButtonBox::accepted, this, Guarded([this] {
                // Called for its exception alone; the result is dropped. If it throws, accept is
                // not reached.
                Measuring();
                accept();
            }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(distancesLabel);
    layout->addWidget(TblDistances, 1);
    layout->addWidget(buttons);
}

// Reads the entries from top to bottom and throws at the first bad one, so one problem is told at
// a time. It changes nothing in the dialog and can be called again.
TOtdrMeasuring TFrmOtdrMeasuring::Measuring() const
{
    TOtdrMeasuring m;
    m.limitDb = NumberOrNone(EdtLimit->text(), true, QStringLiteral("The OTDR limit"));
    m.budget.linkDb = NumberOrNone(EdtBudgetLink->text(), true, QStringLiteral("The link budget"));
    m.budget.perKmDb = BudgetPart(EdtBudgetPerKm, QStringLiteral("dB per km"));
    m.budget.perSpliceDb = BudgetPart(EdtBudgetPerSplice, QStringLiteral("dB per splice"));
    // A blank entry is not parsed, which leaves the connector part of the budget as TLinkBudget
    // starts it.
    if (!EdtBudgetConnectors->text().trimmed().isEmpty())
        ParseConnectors(EdtBudgetConnectors->text(), m.budget);
    // A part counts as given when it is above 0. A link figure of 6 with 0.2 dB per km is refused,
    // while 6 with a part of 0 passes.
    if (m.budget.linkDb && (m.budget.perKmDb > 0 || m.budget.perSpliceDb > 0 || m.budget.connectorDb > 0))
        throw EAppError(QStringLiteral("The link budget is one figure a link or its parts, not both: empty one or "
                                       "the other."));
    m.tolerance.tolerancePercent = SpnBxPercent->value();
    m.tolerance.toleranceMinM = SpnBxMinM->value();
    for (int row = 0; row < TblDistances->rowCount(); ++row) {
        const QString closure = TblDistances->item(row, ClosureColumn)->text();
        // QTableWidget returns null for a cell that has no item; that is read below as an empty
        // entry.
        const QTableWidgetItem *cell = TblDistances->item(row, DistanceColumn);
        const QString what = QStringLiteral("The distance of the closure %1").arg(closure);
        const std::optional<double> distance = NumberOrNone(cell ? cell->text() : QString(), false, what);
        // The store's own bound, said while the dialog is open.
        if (distance && *distance > kMaxDistanceM)
            throw EAppError(QStringLiteral("%1 \"%2\" is more than 10,000,000 m.").arg(what, cell->text()));
        const auto known = m_distanceM.constFind(closure);
        const std::optional<double> before =
            known == m_distanceM.constEnd() ? std::nullopt : std::optional<double>(*known);
        // Compares two optionals, so having a value and having none differ too. Stored 1200 and
        // now empty inserts none, which forgets the distance; stored 1200 and now 1250 inserts
        // 1250; empty before and after inserts nothing.
        if (distance != before)
            m.distanceM.insert(closure, distance);
    }
    return m;
}
