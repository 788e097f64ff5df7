#pragma once
// "Customer and reference...": whom the open job is for and the customer's
// reference for it, as the package's cover sheet shows them. Gathers only;
// TJobAdminActions stores them (the office's on a server, as the limits).
#include <QDialog>

class QLineEdit;

class TFrmJobCustomer : public QDialog
{
    Q_OBJECT
public:
    TFrmJobCustomer(const QString &job, const QString &customer, const QString &reference, QWidget *parent = nullptr);
    QString Customer() const;
    QString Reference() const;

    QLineEdit *EdtCustomer = nullptr;
    QLineEdit *EdtReference = nullptr;
};
