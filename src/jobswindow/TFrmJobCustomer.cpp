/*
 * A small dialog that edits two texts and leaves storing them to its caller. The constructor fills
 * the fields with the present values, and once the dialog is accepted the caller reads them back
 * through the two getters, which trim them. OK accepts whatever was typed, so either text may be
 * empty.
 */
#include "TFrmJobCustomer.h"

#include "Named.h"
#include "SettingsDialogFrame.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

TFrmJobCustomer::TFrmJobCustomer(const QString &job, const QString &customer, const QString &reference,
                                 QWidget *parent)
    : QDialog(parent, SettingsDialogFlags())
{
    setObjectName(QStringLiteral("FrmJobCustomer"));
    setWindowTitle(QStringLiteral("Customer and reference of %1").arg(job));
    auto *form = new QFormLayout(this);
    EdtCustomer = Named(new QLineEdit(customer, this), "EdtCustomer");
    // Also cuts a longer text passed in: of 250 characters the first 200 remain, and Customer
    // returns those.
    EdtCustomer->setMaxLength(200);
    EdtCustomer->setMinimumWidth(EdtCustomer->fontMetrics().averageCharWidth() * 40);
    EdtReference = Named(new QLineEdit(reference, this), "EdtReference");
    EdtReference->setMaxLength(200);
    // The ampersand makes Alt+C move to the field, as the form layout ties label and field
    // together.
    form->addRow(QStringLiteral("&Customer:"), EdtCustomer);
    form->addRow(QStringLiteral("&Reference:"), EdtReference);
    form->addRow(new QLabel(QStringLiteral("Shown on the as-built package's cover sheet."), this));
    auto *buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "BtnBox");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

QString TFrmJobCustomer::Customer() const
{
    return EdtCustomer->text().trimmed();
}

QString TFrmJobCustomer::Reference() const
{
    return EdtReference->text().trimmed();
}
