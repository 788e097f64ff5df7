#pragma once
// The Job menu's small dialogs. Each only gathers what the user chose;
// TJobMenu does the work.
#include "JobSequence.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

// "New job(&N)...": a name and the customer's acceptance limit.
class TFrmNewJob : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmNewJob(QWidget *parent = nullptr);
    QString Name() const;
    // Throws EAppError naming a limit that is not a number above zero.
    TAcceptanceLimit Limit() const;

    QLineEdit *EdtName = nullptr;
    QLineEdit *EdtLimitLoss = nullptr;
    QLineEdit *EdtLimitAngle = nullptr;
};

// "Open job(&O)...": one of the archive's jobs.
class TFrmOpenJob : public QDialog
{
    Q_OBJECT
public:
    TFrmOpenJob(const QStringList &jobs, QWidget *parent = nullptr);
    QString Chosen() const;

    QListWidget *LstJobs = nullptr;
};

// "Position(&P)...": where the next record goes, the first fibres for a
// slot the plan says nothing of, and who splices.
class TFrmJobPosition : public QDialog
{
    Q_OBJECT
public:
    TFrmJobPosition(const TJobDefinition &job, const TPlacementPoint &current, QWidget *parent = nullptr);
    // The point chosen: the plan's fibres where it has a row there.
    TPlacementPoint Point() const;
    QString Technician() const;
    QString Splicer() const;
    // "Stop placing" was pressed: records are no longer placed.
    bool StopPlacing() const { return m_stop; }

    QComboBox *CbBxClosure = nullptr;
    QSpinBox *SpnBxTray = nullptr;
    QSpinBox *SpnBxSlot = nullptr;
    QLineEdit *EdtCableA = nullptr;
    QSpinBox *SpnBxFibreA = nullptr;
    QLineEdit *EdtCableB = nullptr;
    QSpinBox *SpnBxFibreB = nullptr;
    QLabel *LblPlan = nullptr;
    QLineEdit *EdtTechnician = nullptr;
    QLineEdit *EdtSplicer = nullptr;
    QPushButton *BtnStop = nullptr;

private:
    void showPlanRow();

    const TJobDefinition &m_job;
    bool m_stop = false;
};
