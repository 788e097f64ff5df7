/*
 * Builds the dialogs for renaming a job and for its acceptance limits, and reads their fields
 * back. The constructors fill the fields with the present values; after exec() the caller fetches
 * the result through NewName() or Limit(). Pressing OK only closes the dialog: the limits are
 * parsed when Limit() is called, which is where a bad one throws.
 */
#include "JobAdminDialogs.h"

#include "AppError.h"
#include "Named.h"
#include "SettingsDialogFrame.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace {

QDialogButtonBox *OkCancel(QDialog *dialog)
{
    auto *buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog), "BtnBox");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

std::optional<double> LimitOf(const QLineEdit *edit, const char *what)
{
    const QString text = edit->text().trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        throw EAppError(QStringLiteral("The %1 limit \"%2\" is not a number above 0.").arg(QLatin1String(what), text));
    return value;
}

QString NumberText(const std::optional<double> &value)
{
    return value ? QString::number(*value) : QString();
}

} // namespace

TFrmRenameJob::TFrmRenameJob(const QString &job, QWidget *parent) : QDialog(parent, SettingsDialogFlags())
{
    setObjectName(QStringLiteral("FrmRenameJob"));
    setWindowTitle(QStringLiteral("Rename job %1").arg(job));
    auto *form = new QFormLayout(this);
    EdtName = Named(new QLineEdit(job, this), "EdtName");
    EdtName->setMaxLength(200);
    // Typing at once replaces the old name.
    EdtName->selectAll();
    form->addRow(QStringLiteral("New &name:"), EdtName);
    form->addRow(OkCancel(this));
}

QString TFrmRenameJob::NewName() const
{
    return EdtName->text().trimmed();
}

TFrmJobLimits::TFrmJobLimits(const QString &job, const TAcceptanceLimit &limit, const QString &inForceSince,
                             QWidget *parent)
    : QDialog(parent, SettingsDialogFlags())
{
    setObjectName(QStringLiteral("FrmJobLimits"));
    setWindowTitle(QStringLiteral("Acceptance limits of %1").arg(job));
    auto *form = new QFormLayout(this);
    EdtLimitLoss = Named(new QLineEdit(NumberText(limit.loss), this), "EdtLimitLoss");
    EdtLimitLoss->setPlaceholderText(QStringLiteral("the records' own"));
    EdtLimitAngle = Named(new QLineEdit(NumberText(limit.cleaveAngle), this), "EdtLimitAngle");
    EdtLimitAngle->setPlaceholderText(QStringLiteral("the records' own"));
    LblSince = Named(new QLabel(inForceSince, this), "LblSince");
    LblSince->setWordWrap(true);
    form->addRow(LblSince);
    form->addRow(QStringLiteral("Largest splice &loss (dB):"), EdtLimitLoss);
    form->addRow(QStringLiteral("Largest cleave &angle (\u00B0):"), EdtLimitAngle);
    form->addRow(new QLabel(QStringLiteral("Every splice placed is judged again by the new limits."), this));
    form->addRow(OkCancel(this));
}

TAcceptanceLimit TFrmJobLimits::Limit() const
{
    // Braces are evaluated left to right, so with both fields wrong the error names the loss.
    return {LimitOf(EdtLimitLoss, "loss"), LimitOf(EdtLimitAngle, "cleave angle")};
}
