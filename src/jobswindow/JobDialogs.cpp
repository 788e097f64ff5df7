/*
 * Builds the forms that ask for a new job, for a job to open and for the next splice position, and
 * hands their contents back as trimmed text and typed values. Accepting a form only closes it: the
 * caller reads the getters afterwards, straight from the widgets, and the limits are parsed only
 * then. The position form also looks up the chosen closure, tray and slot in the job's plan, so
 * that the fibre fields can be edited only where the plan has no row.
 */
#include "JobDialogs.h"

#include "AppError.h"
#include "JobSettings.h"
#include "Named.h"
#include "PlanFile.h"
#include "SettingsDialogFrame.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The dialog is the parent of the box and so owns it; the caller only has to lay it out.
QDialogButtonBox *OkCancel(QDialog *dialog)
{
    auto *buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog), "BtnBox");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// An empty field gives no limit at all, while "0", "-1" or "abc" throws. The text is read in the C
// locale, so "0.05" gives 0.05 and "0,05" is refused.
std::optional<double> LimitOf(const QLineEdit *edit, const char *what)
{
    const QString text = edit->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        throw EAppError(QStringLiteral("The %1 limit \"%2\" is not a number above 0.").arg(QLatin1String(what), text));
    return value;
}

QSpinBox *NumberBox(QWidget *parent, const char *name, int minimum, int value)
{
    auto *box = Named(new QSpinBox(parent), name);
    // The range comes before the value: a new QSpinBox ends at 99 and would cut a larger value
    // down to that.
    box->setRange(minimum, kMaxPlanNumber);
    box->setValue(value);
    return box;
}

} // namespace

TFrmNewJob::TFrmNewJob(QWidget *parent) : QDialog(parent, SettingsDialogFlags())
{
    setObjectName(QStringLiteral("FrmNewJob"));
    setWindowTitle(QStringLiteral("New job"));
    auto *form = new QFormLayout(this);
    EdtName = Named(new QLineEdit(this), "EdtName");
    EdtName->setMaxLength(200);
    EdtLimitLoss = Named(new QLineEdit(this), "EdtLimitLoss");
    EdtLimitLoss->setPlaceholderText(QStringLiteral("the records' own"));
    EdtLimitAngle = Named(new QLineEdit(this), "EdtLimitAngle");
    EdtLimitAngle->setPlaceholderText(QStringLiteral("the records' own"));
    form->addRow(QStringLiteral("&Name:"), EdtName);
    form->addRow(QStringLiteral("Largest splice &loss (dB):"), EdtLimitLoss);
    form->addRow(QStringLiteral("Largest cleave &angle (\u00B0):"), EdtLimitAngle);
    form->addRow(OkCancel(this));
}

QString TFrmNewJob::Name() const
{
    return EdtName->text().trimmed();
}

TAcceptanceLimit TFrmNewJob::Limit() const
{
    // Braces evaluate left to right, so with both fields wrong the loss is the one reported.
    return {LimitOf(EdtLimitLoss, "loss"), LimitOf(EdtLimitAngle, "cleave angle")};
}

TFrmOpenJob::TFrmOpenJob(const QStringList &jobs, QWidget *parent) : QDialog(parent, SettingsDialogFlags())
{
    setObjectName(QStringLiteral("FrmOpenJob"));
    setWindowTitle(QStringLiteral("Open job"));
    auto *layout = new QVBoxLayout(this);
    LstJobs = Named(new QListWidget(this), "LstJobs");
    LstJobs->addItems(jobs);
    // The first job is selected, so that OK pressed at once already gives one.
    if (!jobs.isEmpty())
        LstJobs->setCurrentRow(0);
    connect(LstJobs, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(LstJobs);
    layout->addWidget(OkCancel(this));
}

// Empty when no row is current, which the caller has to take as nothing chosen.
QString TFrmOpenJob::Chosen() const
{
    return LstJobs->currentItem() ? LstJobs->currentItem()->text() : QString();
}

// The job is kept by reference, not copied, so it must outlive the dialog.
TFrmJobPosition::TFrmJobPosition(const TJobDefinition &job, const TPlacementPoint &current, QWidget *parent)
    : QDialog(parent, SettingsDialogFlags()), m_job(job)
{
    setObjectName(QStringLiteral("FrmJobPosition"));
    setWindowTitle(QStringLiteral("Position in %1").arg(job.name));
    auto *form = new QFormLayout(this);
    CbBxClosure = Named(new QComboBox(this), "CbBxClosure");
    CbBxClosure->setEditable(true); // a closure the job does not name yet is made by placing
    for (const TJobClosure &closure : job.closures)
        CbBxClosure->addItem(closure.name);
    // In an editable box this sets the text even when the closure is not among the items.
    CbBxClosure->setCurrentText(current.position.closure);
    SpnBxTray = NumberBox(this, "SpnBxTray", 1, qMax(1, current.position.tray));
    SpnBxSlot = NumberBox(this, "SpnBxSlot", 1, qMax(1, current.position.slot));
    EdtCableA = Named(new QLineEdit(current.fibres.cableA, this), "EdtCableA");
    SpnBxFibreA = NumberBox(this, "SpnBxFibreA", 0, current.fibres.fibreA);
    EdtCableB = Named(new QLineEdit(current.fibres.cableB, this), "EdtCableB");
    SpnBxFibreB = NumberBox(this, "SpnBxFibreB", 0, current.fibres.fibreB);
    // The text stands in for the minimum, so 0 shows as "none" and value() still returns 0.
    for (QSpinBox *fibre : {SpnBxFibreA, SpnBxFibreB})
        fibre->setSpecialValueText(QStringLiteral("none"));
    LblPlan = Named(new QLabel(this), "LblPlan");
    EdtTechnician = Named(new QLineEdit(JobTechnician(), this), "EdtTechnician");
    EdtSplicer = Named(new QLineEdit(JobSplicer(), this), "EdtSplicer");
    EdtSplicer->setPlaceholderText(QStringLiteral("the port's USB serial number"));
    form->addRow(QStringLiteral("&Closure:"), CbBxClosure);
    form->addRow(QStringLiteral("&Tray:"), SpnBxTray);
    form->addRow(QStringLiteral("&Slot:"), SpnBxSlot);
    form->addRow(LblPlan);
    form->addRow(QStringLiteral("Cable &A:"), EdtCableA);
    form->addRow(QStringLiteral("Fibre A:"), SpnBxFibreA);
    form->addRow(QStringLiteral("Cable &B:"), EdtCableB);
    form->addRow(QStringLiteral("Fibre B:"), SpnBxFibreB);
    form->addRow(QStringLiteral("T&echnician:"), EdtTechnician);
    form->addRow(QStringLiteral("Splicer &name:"), EdtSplicer);
    QDialogButtonBox *buttons = OkCancel(this);
    BtnStop = Named(buttons->addButton(QStringLiteral("Stop &placing"), QDialogButtonBox::DestructiveRole), "BtnStop");
    // A button of the destructive role emits neither accepted nor rejected, so the dialog is
    // closed here. The caller sees an accepted dialog and has to ask StopPlacing() as well.
    connect(BtnStop, &QPushButton::clicked, this, [this] {
        m_stop = true;
        accept();
    });
    form->addRow(buttons);
    // Connected once the fields hold their first values, so filling them does not run
    // showPlanRow(); the direct call below sets the first state.
    connect(CbBxClosure, &QComboBox::currentTextChanged, this, [this] { showPlanRow(); });
    connect(SpnBxTray, &QSpinBox::valueChanged, this, [this] { showPlanRow(); });
    connect(SpnBxSlot, &QSpinBox::valueChanged, this, [this] { showPlanRow(); });
    showPlanRow();
}

void TFrmJobPosition::showPlanRow()
{
    const TPlanRow *row = m_job.PlanAt(Point().position);
    // Disabling keeps what was typed, so it is there again when the user moves on to a slot
    // without a plan row.
    for (QWidget *fibres : {static_cast<QWidget *>(EdtCableA), static_cast<QWidget *>(SpnBxFibreA),
                            static_cast<QWidget *>(EdtCableB), static_cast<QWidget *>(SpnBxFibreB)})
        fibres->setEnabled(!row);
    if (row)
        LblPlan->setText(QStringLiteral("The plan: %1, %2").arg(PlanTypeText(row->type), row->fibres.Text()));
    else if (m_job.HasPlan())
        LblPlan->setText(QStringLiteral("The plan has no row here: a record placed here is extra."));
    else
        LblPlan->setText(QStringLiteral("No plan: the next slots take the next fibres."));
}

// The fibre fields are read even while disabled; PlacementPointAt gets them with the job and
// settles which fibres count.
TPlacementPoint TFrmJobPosition::Point() const
{
    const TJobPosition position{CbBxClosure->currentText().trimmed(), SpnBxTray->value(), SpnBxSlot->value()};
    const TFibrePair given{EdtCableA->text().trimmed(), SpnBxFibreA->value(), EdtCableB->text().trimmed(),
                           SpnBxFibreB->value()};
    return PlacementPointAt(m_job, position, given);
}

QString TFrmJobPosition::Technician() const
{
    return EdtTechnician->text().trimmed();
}

QString TFrmJobPosition::Splicer() const
{
    return EdtSplicer->text().trimmed();
}
